/*
 * Base page behaviour: showing a page that has a code sends its refresh, tagged with that code
 * plus any flag bits.
 */
#include "settings/settings_subpage.h"

#include "settings/settings_host.h"

namespace app {

TSettingsSubPage::TSettingsSubPage(ISettingsHost& host, int code, const QString& sheetName, const QString& caption,
                                   bool shownByDefault, QWidget* parent)
    : QWidget(parent), host_(host), code_(code), caption_(caption), shownByDefault_(shownByDefault) {
    setObjectName(sheetName);
}

void TSettingsSubPage::PageShow() {
    if (code_ != spcNone) SendRefresh();
}

void TSettingsSubPage::SendRefresh(int flags) { host_.SubmitRefresh(code_ | flags); }

int TSettingsSubPage::RefreshTag(const qd::TQueryDone& done) {
    // An answer with no tags gives 0; otherwise the low 16 bits of the first tag count, e.g. 0x84
    // for the outputs page's factory refresh.
    return done.Tags.empty() ? 0 : static_cast<int>(done.Tags.front().Value & 0xFFFF);
}

}  // namespace app
