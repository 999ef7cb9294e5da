// The one list of settings pages. A page still to be filled in is a plain
// TSettingsSubPage with its code; plugging in the real page replaces its line
// (and adds its include in its own block below).
#include "app/settings_pages.h"

#include "settings/settings_subpage.h"

// Loops.
#include "settings/page_loops.h"

// Readers.
#include "settings/page_readers.h"

// Outputs.
#include "settings/page_outputs.h"

// Doors, mode, memory, Ethernet, reset.
#include "settings/page_access.h"
#include "settings/page_ethernet.h"
#include "settings/page_memory.h"
#include "settings/page_mode.h"
#include "settings/page_reset.h"

namespace app {

std::vector<TSettingsSubPage*> MakeSettingsPages(ISettingsHost& host, QWidget* parent) {
    std::vector<TSettingsSubPage*> pages;
    // Mode (it reads the mode for the doors page, made first).
    auto* access = new TAccessPage(host, parent);
    pages.push_back(new TModePage(host, *access, parent));
    // Loops.
    pages.push_back(new TLoopsPage(host, parent));
    // Readers.
    pages.push_back(new TReadersPage(host, parent));
    // Outputs.
    pages.push_back(new TOutputsPage(host, parent));
    // Doors.
    pages.push_back(access);
    // Memory (the sheet stays hidden).
    pages.push_back(new TMemoryPage(host, parent));
    // Ethernet.
    pages.push_back(new TEthernetPage(host, parent));
    // Factory reset (no refresh).
    pages.push_back(new TResetPage(host, parent));
    return pages;
}

}  // namespace app
