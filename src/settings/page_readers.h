// The "Считыватели" page of the settings tab (page code 2): the type of
// reader on each channel, the loop that senses a card in each card receiver,
// and the live reader test.
//
// Refresh: "get_version" with tag 2; on success with that one tag
// "get_readers", then "get_cr_settings" 1 and 2 (card receivers only), then
// "get_last_key" for each reader under test. The readers poll of Timer1 sends
// "get_version" with tags [2, 0], whose answer sends only the
// "get_last_key" queries.
//
// Writing counts the reader columns shown (capability 22, at most 2): a cell
// that is sent must start with the digit of a reader type, and a receiver
// cell must hold one of its pick-list entries, or that value is not sent and
// status line 2 says why.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "settings/settings_subpage.h"

class QGroupBox;
class QLabel;
class QPushButton;

namespace widgets {
class TStringGrid;
}

namespace app {

class TReadersPage : public TSettingsSubPage {
    Q_OBJECT
public:
    explicit TReadersPage(ISettingsHost& host, QWidget* parent = nullptr);

    widgets::TStringGrid* SG_ReaderSettings;
    QGroupBox* GB_QuickReaders;
    QPushButton* Btn_Set_DSDS;
    QPushButton* Btn_Set_WGWG;
    QGroupBox* GB_CR;
    widgets::TStringGrid* SG_CRSettings;
    QGroupBox* GB_ReadersTest;
    widgets::TStringGrid* SG_ReadersTest;
    QPushButton* Btn_ReadersTestStart;
    QLabel* Label23;

    // The pick list of the reader-type cells; the value is the index.
    static QStringList ReaderTypeItems();
    // The pick list of a card-receiver cell for `loops` loops; the value is the index.
    static QStringList ReceiverItems(int loops);

    // ---- TSettingsSubPage
    void HandleRefresh(const qd::TQueryDone& done) override;
    bool OwnsCommand(std::string_view name) const override;
    void HandleAnswer(const qd::TQueryDone& done) override;
    void RebuildForModel() override;

public slots:
    void SG_ReaderSettingsHeaderClick(int col, int row);
    void SG_CRSettingsHeaderClick(int col, int row);
    void SG_CRSettingsSelectCell(int col, int row);
    void Btn_Set_DSDSClick();
    void Btn_Set_WGWGClick();
    void Btn_ReadersTestStartClick();

private:
    // Reader columns that writing counts: capability 22, at most 2.
    int ReaderColumnCount() const;
    // Rows of the reader test: capability 2.
    int TestedReaderCount() const;
    void SendReaderTypes(const std::array<int, 2>& types);
    void SendSameTypeEverywhere(int type);
    void SendLastKeyQueries();
    void WriteReceivers();
    void OnReaders(const qd::TQueryDone& done);
    void OnReceiver(const qd::TQueryDone& done);
    void OnLastKey(const qd::TQueryDone& done);

    QStringList receiverItems_;
    std::array<std::optional<int>, 2> receiverValues_{};  // as read, kept with the cells
};

}  // namespace app
