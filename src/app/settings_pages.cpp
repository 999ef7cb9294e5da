// The one list of settings pages. A page still to be filled in is a plain
// TSettingsSubPage with its code; plugging in the real page replaces its line
// (and adds its include in its own block below).
#include "app/settings_pages.h"

#include "settings/settings_subpage.h"

// Loops.
#include "settings/page_loops.h"

// Readers.

// Outputs.

// Doors, mode, memory, Ethernet, reset.

namespace app {

std::vector<TSettingsSubPage*> MakeSettingsPages(ISettingsHost& host, QWidget* parent) {
    std::vector<TSettingsSubPage*> pages;
    // Mode.
    pages.push_back(new TSettingsSubPage(host, spcMode, QStringLiteral("TabSheet_SettingsMode"), QStringLiteral("Режим"), true, parent));
    // Loops.
    pages.push_back(new TLoopsPage(host, parent));
    // Readers.
    pages.push_back(new TSettingsSubPage(host, spcReaders, QStringLiteral("TabSheet_SettingsReaders"), QStringLiteral("Считыватели"), true, parent));
    // Outputs.
    pages.push_back(new TSettingsSubPage(host, spcOutputs, QStringLiteral("TabSheet_SettingsOuts"), QStringLiteral("Выходы"), true, parent));
    // Doors.
    pages.push_back(new TSettingsSubPage(host, spcAccess, QStringLiteral("TabSheet_SettingsAccess"), QStringLiteral("Доступ"), true, parent));
    // Memory (the sheet stays hidden).
    pages.push_back(new TSettingsSubPage(host, spcMemory, QStringLiteral("TabSheet_SettingsMem"), QStringLiteral("Распределение памяти"), false, parent));
    // Ethernet.
    pages.push_back(new TSettingsSubPage(host, spcEthernet, QStringLiteral("TabSheet_SettingsETH"), QStringLiteral("Ethernet"), true, parent));
    // Factory reset (no refresh).
    pages.push_back(new TSettingsSubPage(host, spcNone, QStringLiteral("TabSheet_SettingsRst"), QStringLiteral("Заводские настройки"), true, parent));
    return pages;
}

}  // namespace app
