// TFormAddKeys "Добавление ключей": new keys from a desktop card reader on a
// serial port or an FTDI D2XX device. The reader sends each card number as
// hexadecimal text and a carriage return; the dialog lists every new number
// with the key code made from it and hands the list to the keys page on
// "Добавить ключи". The program never writes to the reader.
//
// The reader stays connected while the dialog is hidden and Timer1 keeps
// polling it, so cards presented meanwhile are listed at the next showing.
#pragma once

#include <QDialog>
#include <QStringList>

#include "channels/qd_d2xx.h"
#include "channels/qd_serial.h"
#include "keys/key_table.h"
#include "keys/reader_lines.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace qd {
class TLogSinks;
}
namespace widgets {
class TStringGrid;
}

namespace app {

class IMainHost;
class TChannelPanel;

class TFormAddKeys : public QDialog {
    Q_OBJECT
public:
    static constexpr int kReaderBaud = 9600;
    static constexpr int kPollMs = 100;

    // The port lists follow the channel panel's IncludeCOM/ExcludeCOM and
    // its D2XX library.
    TFormAddKeys(IMainHost& host, qd::TLogSinks& sinks, TChannelPanel& panel, QWidget* parent = nullptr);
    ~TFormAddKeys() override;

    // Shows the dialog modally; on "Добавить ключи" appends one row per new
    // key with the reader defaults. The number of rows appended.
    std::size_t AddKeys(qd::TKeyTable& table);

    // Filled by "Добавить ключи": the numbers and codes handed over.
    QStringList numbers;
    QStringList codes;

    // A port listed for this session only, besides IncludeCOM (the demo's reader).
    void AddSessionPort(const QString& path);

    // Whether a reader port or device is open.
    bool ReaderOpen() const;

    // ---- Controls -------------------------------------------------------------------
    QTabWidget* PageControl1;
    QComboBox* CB_ReaderCOM;
    QCheckBox* ChB_ReaderConnect;
    QPushButton* Btn_UpdatePorts;
    QRadioButton* RB_AddKeysCOMM;
    QRadioButton* RB_AddKeysD2XX;
    QGroupBox* GroupBox1;
    widgets::TStringGrid* SG_NewKeys;
    QPushButton* Btn_AddKeys_Add;
    QPushButton* Button1;
    QTimer* Timer1;

public slots:
    void Btn_UpdatePortsClick();
    void ChB_ReaderConnectChange();
    void Timer1Timer();
    void Button1Click();
    void Btn_AddKeys_AddClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool ComChosen() const;
    void UpdateD2xxChoice();
    void FillComList();
    void FillD2xxList();
    void Connect();
    void Disconnect();
    void SetPortControlsEnabled(bool enabled);
    void ReaderLine(const std::string& line);
    void ReaderGone(const QString& why);
    void DebugLog(const QString& line);

    IMainHost& host_;
    qd::TLogSinks& sinks_;
    TChannelPanel& panel_;
    qd::TSerialChannel com_;
    qd::TD2xxChannel d2xx_;
    bool comOpen_ = false;
    bool d2xxOpen_ = false;
    bool listFilled_ = false;
    QStringList sessionPorts_;
    qd::TReaderLineSplitter pending_;
};

}  // namespace app
