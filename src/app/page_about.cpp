/*
 * Builds the About tab: a title, the build label, a description, a painted emblem and a link to
 * the product page. Both the link and a click on the emblem run one handler. That handler opens
 * productPage_ in the desktop browser only when it is a valid http or https address, and otherwise
 * shows an error box through the host.
 */
#include "app/page_about.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

#include "app/main_host.h"

namespace app {

namespace {

// The emblem is drawn at run time, a blue rounded square with a bold white "QD" on a 96×96 pixmap,
// so no image file is needed.
QPixmap Emblem() {
    QPixmap pixmap(96, 96);
    // The transparent fill leaves the 4-pixel margin and the rounded corners see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0x9f));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(4, 4, 88, 88, 14, 14);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(34);
    p.setFont(font);
    p.drawText(QRect(4, 4, 88, 88), Qt::AlignCenter, QStringLiteral("QD"));
    return pixmap;
}

}  // namespace

TAboutPage::TAboutPage(IMainHost& host, QWidget* parent) : TMainPage(host, QStringLiteral("TabSheet_About"), parent) {
    Label_ZelvarProgAbout = new QLabel(
        QStringLiteral("ZelvarProg — утилита для настройки сетевых контроллеров DI4, VI8 и ZU8-ZE производства "
                       "компании Зелвар"),
        this);
    Label_ZelvarProgAbout->setObjectName(QStringLiteral("Label_ZelvarProgAbout"));
    QFont big = Label_ZelvarProgAbout->font();
    big.setBold(true);
    // The title is enlarged to 1.2 times the label's default point size; for example, 10 pt
    // becomes 12 pt.
    big.setPointSizeF(big.pointSizeF() * 1.2);
    Label_ZelvarProgAbout->setFont(big);
    Label_ZelvarProgAbout->setWordWrap(true);

    Label_ZelvarProgVersion = new QLabel(QString::fromUtf8(kBuildLabel), this);
    Label_ZelvarProgVersion->setObjectName(QStringLiteral("Label_ZelvarProgVersion"));

    Label_Description = new QLabel(
        QStringLiteral("Программа находит контроллеры на линии RS-485 и в сети IP и назначает им адреса, "
                       "показывает состояние шлейфов, зон, дверей и считывателей, читает и расшифровывает "
                       "журнал событий, управляет ключами доступа, изменяет настройки контроллера и обновляет "
                       "его встроенное программное обеспечение. Связь с контроллером — через COM-порт, "
                       "адаптер USB (D2XX) или по UDP."),
        this);
    Label_Description->setObjectName(QStringLiteral("Label_Description"));
    Label_Description->setWordWrap(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(Emblem());
    Image1->setCursor(Qt::PointingHandCursor);
    // The page filters the image's events, so releasing a mouse button over the emblem acts like
    // clicking the link.
    Image1->installEventFilter(this);

    // The href value is never used: linkActivated only triggers the handler, which opens
    // productPage_.
    Label_WWWAbout = new QLabel(QStringLiteral("<a href=\"#\">Открыть в браузере</a>"), this);
    Label_WWWAbout->setObjectName(QStringLiteral("Label_WWWAbout"));
    // These flags let the label emit linkActivated when the link is clicked or activated from the
    // keyboard.
    Label_WWWAbout->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(Label_WWWAbout, &QLabel::linkActivated, this, &TAboutPage::Label_WWWAboutClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(Label_ZelvarProgAbout);
    layout->addWidget(Label_ZelvarProgVersion);
    layout->addSpacing(8);
    layout->addWidget(Label_Description);
    layout->addSpacing(8);
    layout->addWidget(Image1);
    layout->addWidget(Label_WWWAbout);
    // The trailing stretch keeps all content pinned to the top of the tab.
    layout->addStretch(1);
}

void TAboutPage::Label_WWWAboutClick() {
    const QUrl url(productPage_);
    // Only http and https are opened; an invalid address or any other scheme, such as file, gets
    // an error box instead.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        host_.ShowErrorBox(QStringLiteral("Ошибка"),
                           QStringLiteral("Адрес страницы продукта не является адресом http или https: %1")
                               .arg(productPage_));
        return;
    }
    QDesktopServices::openUrl(url);
}

bool TAboutPage::eventFilter(QObject* watched, QEvent* event) {
    // Reacting on release matches a normal click, and returning true stops the label from handling
    // the event further.
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        Label_WWWAboutClick();
        return true;
    }
    // All other events and objects go through the base class's filter.
    return TMainPage::eventFilter(watched, event);
}

}  // namespace app
