#include "app/page_settings.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace app {

TSettingsPage::TSettingsPage(IMainHost& host, QWidget* parent)
    : TMainPage(host, QStringLiteral("TabSheet_Settings"), parent) {
    PageControl_Settings = new QTabWidget(this);
    PageControl_Settings->setObjectName(QStringLiteral("PageControl_Settings"));
    static const char* const kTabs[][2] = {
        {"TabSheet_Mode", "Режим"},          {"TabSheet_Shleifs", "Шлейфы"},
        {"TabSheet_Readers", "Считыватели"}, {"TabSheet_Outs", "Выходы"},
        {"TabSheet_Access", "Доступ"},       {"TabSheet_MemDistr", "Распределение памяти"},
        {"TabSheet_Ethernet", "Ethernet"},   {"TabSheet_Factory", "Заводские настройки"},
    };
    for (const auto& tab : kTabs) {
        auto* page = new QWidget(PageControl_Settings);
        page->setObjectName(QString::fromLatin1(tab[0]));
        PageControl_Settings->addTab(page, QString::fromUtf8(tab[1]));
    }
    PageControl_Settings->setTabVisible(5, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl_Settings);
}

int TSettingsPage::ActiveSubTab() const { return PageControl_Settings->currentIndex(); }

}  // namespace app
