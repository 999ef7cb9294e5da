/*
 * Builds tabs whose only content is a row of push buttons, each given the object name and caption
 * from its pair, and no connections. A stretch after the buttons keeps them packed at the left,
 * and a stretch under the row keeps the row at the top. MakeSchedulesPage and MakeHolidaysPage
 * supply the fixed button lists for their two tabs.
 */
#include "app/page_inert.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

TInertPage::TInertPage(IMainHost& host, const QString& objectName, const QList<QPair<QString, QString>>& buttons,
                       QWidget* parent)
    : TMainPage(host, objectName, parent) {
    auto* row = new QHBoxLayout;
    // Buttons appear left to right in list order; each has the page as parent, so the page deletes
    // them with itself.
    for (const auto& [name, caption] : buttons) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        row->addWidget(button);
    }
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch(1);
}

TInertPage* MakeSchedulesPage(IMainHost& host, QWidget* parent) {
    // Six buttons: a read and a write button for sessions, for session schedules and for scheduled
    // commands.
    return new TInertPage(host, QStringLiteral("TabSheet_Sch"),
                          {{QStringLiteral("Btn_SessionsRead"), QStringLiteral("Прочитать сеансы")},
                           {QStringLiteral("Btn_SessionsWrite"), QStringLiteral("Записать сеансы")},
                           {QStringLiteral("Btn_SesSchsRead"), QStringLiteral("Прочитать графики")},
                           {QStringLiteral("Btn_SesSchsWrite"), QStringLiteral("Записать графики")},
                           {QStringLiteral("Btn_SchCmdsRead"), QStringLiteral("Прочитать команды")},
                           {QStringLiteral("Btn_SchCmdsWrite"), QStringLiteral("Записать команды")}},
                          parent);
}

TInertPage* MakeHolidaysPage(IMainHost& host, QWidget* parent) {
    // Two buttons only, read and write.
    return new TInertPage(host, QStringLiteral("TabSheet_Holidays"),
                          {{QStringLiteral("Btn_HolidaysRead"), QStringLiteral("Прочитать")},
                           {QStringLiteral("Btn_HolidaysWrite"), QStringLiteral("Записать")}},
                          parent);
}

}  // namespace app
