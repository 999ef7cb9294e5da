// One page (sheet) of the settings tab. The page is its sheet: it owns its
// controls, sends its refresh when shown, takes the tagged "get_version"
// answer of its code and the answers of the commands it owns, and lays
// itself out for the model. A page that is not filled in yet is a plain
// TSettingsSubPage: it sends its refresh and does nothing else.
#pragma once

#include <QWidget>

#include <string_view>

#include "protocol/qd_engine.h"

namespace app {

class ISettingsHost;

// Bits of the refresh tag beside the page code.
constexpr int kRefreshCodeMask = 0x0F;
constexpr int kRefreshBlinksOnly = 0x10;  // outputs page: the blink patterns only
constexpr int kRefreshFactory = 0x80;     // factory values instead of current ones

// Page codes of the refresh tag (0: the page has no refresh).
enum TSettingsPageCode : int {
    spcNone = 0, spcLoops = 1, spcReaders = 2, spcAccess = 3, spcOutputs = 4, spcMemory = 5, spcMode = 6,
    spcEthernet = 7
};

class TSettingsSubPage : public QWidget {
    Q_OBJECT
public:
    // sheetName: the object name of the sheet; caption: its tab text.
    // shownByDefault: the visibility rule of a page without one of its own.
    TSettingsSubPage(ISettingsHost& host, int code, const QString& sheetName, const QString& caption,
                     bool shownByDefault = true, QWidget* parent = nullptr);

    int PageCode() const { return code_; }
    const QString& Caption() const { return caption_; }

    // The page became the shown one (the tab in front, not loading): its show
    // handler. The default sends the refresh with the page code.
    virtual void PageShow();
    // The tagged "get_version" answer of this page's code, after
    // identification; failed ones too (done.ErrorCode).
    virtual void HandleRefresh(const qd::TQueryDone& done) { (void)done; }
    // Whether the group-4 answers of `name` belong to this page.
    virtual bool OwnsCommand(std::string_view name) const {
        (void)name;
        return false;
    }
    virtual void HandleAnswer(const qd::TQueryDone& done) { (void)done; }
    // The model changed (read it through the host): lay out the controls.
    virtual void RebuildForModel() {}
    // Whether the sheet is shown for the model in use.
    virtual bool VisibleForModel() const { return shownByDefault_; }
    // The repaint the outputs page asked for with RequestOutputsRefresh.
    virtual void RunOutputsRefresh() {}

    // The tag value of the refresh (0 or more of the flag bits added).
    static int RefreshTag(const qd::TQueryDone& done);

protected:
    // Sends "get_version" with the tag code | flags.
    void SendRefresh(int flags = 0);

    ISettingsHost& host_;

private:
    int code_;
    QString caption_;
    bool shownByDefault_;
};

}  // namespace app
