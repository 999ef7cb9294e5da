/*
 * Builds the status bar: two status labels, a debug tool button, the error label and a size grip
 * in one row. It shows the text qd::IStatusView sends and turns clicks on the error label into the
 * errorsClicked signal.
 */
#include "app/status_bar.h"
#include "widgets/design_metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSizeGrip>
#include <QToolButton>

namespace app {

TStatusBar::TStatusBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Panel_Status"));
    setFrameShape(QFrame::StyledPanel);

    Label_Status0 = new QLabel(this);
    Label_Status0->setObjectName(QStringLiteral("Label_Status0"));
    widgets::FitMinimumWidth(Label_Status0, 220, {QStringLiteral("Обмен с контроллером ...")});
    Label_Status1 = new QLabel(this);
    Label_Status1->setObjectName(QStringLiteral("Label_Status1"));
    Lbl_Errors = new QLabel(QStringLiteral("OK"), this);
    Lbl_Errors->setObjectName(QStringLiteral("Lbl_Errors"));
    Lbl_Errors->setToolTip(QStringLiteral("Сообщения"));
    Lbl_Errors->setCursor(Qt::PointingHandCursor);
    widgets::FitMinimumWidth(Lbl_Errors, 30, {QStringLiteral("!!!"), QStringLiteral("OK")});
    Lbl_Errors->setAlignment(Qt::AlignCenter);
    Lbl_Errors->installEventFilter(this);
    Btn_DbgView = new QToolButton(this);
    Btn_DbgView->setObjectName(QStringLiteral("Btn_DbgView"));
    Btn_DbgView->setText(QStringLiteral("Отладка"));
    Btn_DbgView->setAutoRaise(true);
    PaintBox1 = new QSizeGrip(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 0, 1);
    // The two status lines share the spare width in a ratio of 2 to 3.
    layout->addWidget(Label_Status0, 2);
    layout->addWidget(Label_Status1, 3);
    layout->addWidget(Btn_DbgView);
    layout->addWidget(Lbl_Errors);
    layout->addWidget(PaintBox1, 0, Qt::AlignBottom | Qt::AlignRight);

    connect(Btn_DbgView, &QToolButton::clicked, this, &TStatusBar::debugViewClicked);
}

void TStatusBar::SetStatusText(int line, const std::string& text) {
    (line == 0 ? Label_Status0 : Label_Status1)->setText(QString::fromStdString(text));
}

void TStatusBar::RepaintStatus() {
    // repaint paints at once instead of scheduling a paint, and is skipped while the bar is
    // hidden.
    if (isVisible()) repaint();
}

void TStatusBar::ShowLineErrors(bool errors) {
    Lbl_Errors->setText(errors ? QStringLiteral("!!!") : QStringLiteral("OK"));
    // An empty style sheet gives the label its default look again.
    Lbl_Errors->setStyleSheet(errors ? QStringLiteral("color: white; background: #d00000; font-weight: bold;")
                                     : QString());
}

bool TStatusBar::eventFilter(QObject* watched, QEvent* event) {
    // A QLabel has no clicked signal, so a mouse release on the error label emits errorsClicked
    // and is consumed here.
    if (watched == Lbl_Errors && event->type() == QEvent::MouseButtonRelease) {
        emit errorsClicked();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace app
