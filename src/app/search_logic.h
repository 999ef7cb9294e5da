// Controller search and address assignment, and the answers of group 0.
//
// TSearchLogic owns the "Поиск" group box of the left panel (TSearchPanel:
// SG_FoundAddresses, the search buttons, TB_EditAdresses) and the content of
// the "Поиск" tab (TSearchPage: FLog2). It runs the three searches (RS-485
// with a narrowing probe window, IP, QD2.43), lists what they find, changes
// controller addresses edited in the grid, applies the address typed into
// CB_A485, and finishes the identification that follows every connect.
//
// How the main window wires it:
//   TSearchLogic search(host);        once CB_A485 exists (host.AddressBox());
//                                      AttachAddressBox() if it is created later
//   search.panel()                     GB_Search, for the left panel
//   search.page()                      the content of TabSheet_Search; the
//                                      host's SearchLog(line) should call
//                                      page()->AppendLine(line)
//   search.OnQueryDone(done)           every finished query (Done true) of group 0
//   search.OnConnected(connected)      after connecting and disconnecting
//   search.SetQd243AddressGuards(g)    the guard words of QD243_set_a485 (a setting)
//   search.SaveFoundList(path, &err)   "_found.lst" at close: visible columns, no header
//   search.LoadFoundList(path, hdr, &err)  "_found.lst" back at start (no header), or the
//                                      old ".lst" (a header line, then rows)
//   search.ApplyCurrentAddress()       the LastAddr setting, "as on leaving the box"
// The panel and the page are created without a parent; whoever puts them in
// a layout owns them, otherwise this object deletes them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "app/main_host.h"
#include "batch/batch_targets.h"
#include "batch/qt/batch_links.h"
#include "protocol/qd_data.h"
#include "protocol/qd_engine.h"

namespace app {

class TSearchPanel;
class TSearchPage;

// The four 32-bit words a QD2.43 wants to see before it takes a new address.
using TQd243AddressGuards = std::array<uint32_t, 4>;
inline constexpr TQd243AddressGuards kDefaultQd243AddressGuards = {0x31323334, 0x35363738, 0x39414243,
                                                                   0x44454647};

class TSearchLogic : public QObject {
public:
    enum class TSearchKind { None, Rs485, Ip, Qd243 };

    // Consecutive probes without a usable answer before the window narrows
    // (RS-485) or the search ends.
    static constexpr int kMissLimit = 8;
    static constexpr int kMissLimitQd243 = 3;
    // How long stopping a search waits for the exchange in progress.
    static constexpr uint64_t kStopWaitMs = 100;

    explicit TSearchLogic(IMainHost& host, QObject* parent = nullptr);
    ~TSearchLogic() override;

    TSearchPanel* panel() const { return panel_; }
    TSearchPage* page() const { return page_; }

    void AttachAddressBox();
    void OnQueryDone(const qd::TQueryDone& done);
    void OnConnected(bool connected);
    void SetQd243AddressGuards(const TQd243AddressGuards& guards) { guards_ = guards; }
    const TQd243AddressGuards& Qd243AddressGuards() const { return guards_; }

    bool SaveFoundList(const QString& path, QString* error) const;
    // Rows that are not controllers and rows beyond kMaxFoundRows are left
    // out and counted in `dropped`.
    static constexpr int kMaxFoundRows = 1000;
    bool LoadFoundList(const QString& path, bool header, QString* error, int* dropped = nullptr);

    // The search procedures (Btn_SearchAll, Btn_SearchIP, Btn_SearchQD243, Btn_SearchAllStop).
    void StartRs485Search() { StartSearch(TSearchKind::Rs485, false); }
    void StartIpSearch() { StartSearch(TSearchKind::Ip, false); }
    void StartQd243Search() { StartSearch(TSearchKind::Qd243, false); }
    void EndSearch(bool stopped);

    // The found controllers as batch targets: on the window's channel, an IP
    // controller at the address it answered from.
    std::vector<qd::batch::TTarget> BatchTargets() const;
    // How a batch reaches them: encrypted when the window's encryption is on.
    qd::batch::TLinkSettings BatchLinkSettings() const;
    // "Пакетные операции…": the batch dialog on the found controllers.
    void OpenBatchDialog();

    // Makes the text of CB_A485 the current controller and identifies it.
    void ApplyCurrentAddress();

    bool Running() const { return running_; }
    TSearchKind Kind() const { return kind_; }
    int Window() const { return window_; }

protected:
    // CB_A485KeyPress and leaving CB_A485.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::map<std::pair<QString, QString>, std::string> senders_;  // (address, serial) -> "ip:port" of its answer
    void StartSearch(TSearchKind kind, bool keepRows);
    void SetRunning(bool running);
    void SetGridEditing();
    bool Send(int address, const char* name, const qd::TQDDataArray& args = {},
              const qd::TQDDataArray& tags = {});
    void SendProbe(int address);
    int ProbeAddress() const;
    bool OverUdp() const;
    bool SearchOfProbes() const {
        return running_ && (kind_ == TSearchKind::Rs485 || kind_ == TSearchKind::Ip);
    }

    void OnProbe(const qd::TQueryDone& done);
    void OnProbeMissed(const qd::TQueryDone& done);
    void OnEndSearch(const qd::TQueryDone& done);
    void OnMode(const qd::TQueryDone& done);
    void OnQd243Probe(const qd::TQueryDone& done);
    void OnQd243Mode(const qd::TQueryDone& done);
    void OnVersion(const qd::TQueryDone& done);
    void OnAddressChanged(const qd::TQueryDone& done);
    void OnRowRefreshed(const qd::TQueryDone& done);

    int AddFoundRow(const QString& addr, const QString& serial, const QString& mode, const QString& id);
    int FoundRowCount() const;
    void ShowFoundCount();
    int RowAddress(int row) const;
    bool RowExists(int row) const;

    void ChangeAddress(int row, const QString& oldText, const QString& newText);
    void FailAddressChange(int row, const QString& oldText, int error);
    QString CommitAddressEdit(int col, int row, const QString& text);
    void AddressEdited(int col, int row, const QString& text);

    void ApplyAddressIfChanged();
    void Log(const QString& line);
    QString NowText() const;

    IMainHost& host_;
    QPointer<TSearchPanel> panel_;
    QPointer<TSearchPage> page_;
    QPointer<QObject> addressBox_;
    QPointer<QObject> addressEdit_;

    TSearchKind kind_ = TSearchKind::None;
    bool running_ = false;
    int window_ = 0;
    int misses_ = 0;
    int missLimit_ = kMissLimit;

    bool addressChanged_ = false;  // CB_A485 was typed into since the last apply
    int editRow_ = -1;             // the row whose address edit is being stored
    QString editOldText_;

    TQd243AddressGuards guards_ = kDefaultQd243AddressGuards;
};

}  // namespace app
