// The left panel of the main window: the choice of channel (COM port, UDP,
// D2XX adapter) with its parameters, the controller address and type, the
// encryption and connect boxes, and below them the search group.
//
// The panel owns the three channels and the port lists; the main window runs
// connect and disconnect with them.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "channels/qd_d2xx.h"
#include "channels/qd_d2xx_lib.h"
#include "channels/qd_serial.h"
#include "channels/qd_udp.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace app {

inline constexpr const char* kDefaultUdpPort = "10235";
inline constexpr const char* kDefaultTcpPort = "10236";
inline constexpr const char* kDefaultIpa = "192.168.235.235";
inline constexpr const char* kDefaultMulticastIpa = "235.1.1.235";

// A dotted IPv4 address: four decimal numbers 0..255.
bool IsValidIP(const QString& text);
// An IP port: an integer from 1 to 65535.
bool IsValidPort(const QString& text);

// What the panel keeps of the settings file besides its controls.
struct TChannelSettings {
    QStringList includeCom{QStringLiteral("0")};  // ports always listed; "0": every port
    QStringList excludeCom;                       // ports never listed
    int maxCom = 99;
    QString udpPortText = QString::fromLatin1(kDefaultUdpPort);
    QString tcpPortText = QString::fromLatin1(kDefaultTcpPort);
    QString lastA485Text;  // restored into CB_A485 when switching back to COM or D2XX

    friend bool operator==(const TChannelSettings&, const TChannelSettings&) = default;
};

class TChannelPanel : public QWidget {
    Q_OBJECT
public:
    explicit TChannelPanel(qd::TLogSinks& sinks, QWidget* parent = nullptr);
    ~TChannelPanel() override;

    // ---- Controls -------------------------------------------------------------------
    QGroupBox* GB_ChannelSettings;
    QComboBox* CB_NETCOM;
    QComboBox* CB_COMPort;
    QComboBox* CB_D2XX;
    QToolButton* Btn_Update_COM_D2XX_List;
    QComboBox* CB_EditIPA;
    QLineEdit* Edit_IPP;
    QComboBox* CB_BindIPA;
    QToolButton* Btn_Update_BindIPA_List;
    QComboBox* CB_COMBaud;
    QLabel* Label_A485;
    QComboBox* CB_A485;
    QLabel* Label_QDType;
    QComboBox* CB_QDType;
    QLabel* Label_UnknownQDType;
    QLabel* Label_QDTypeAA;
    QLabel* Label_Mode;
    QLabel* Label_QDMode;
    QCheckBox* CB_RC4;
    QCheckBox* CB_Connected;

    // The search group goes below the channel settings (it replaces the one there).
    void SetSearchGroup(QWidget* group);
    QWidget* SearchGroup() const { return searchGroup_; }

    // ---- Channel kind ---------------------------------------------------------------
    qd::TChannelKind Kind() const { return kind_; }
    void SetChannelKind(qd::TChannelKind kind);
    // The channel of the current kind with the panel's parameters set.
    qd::IChannel* PrepareChannel();
    // Why the current parameters cannot be connected; empty when they can.
    QString ConnectProblem() const;

    // ---- Lists ----------------------------------------------------------------------
    void FillComPortList();
    // False (and the error box) when the D2XX library gives no device count.
    bool FillD2xxPortList();
    void FillBindAddressList();
    bool D2xxLoaded() const { return d2xx_.IsLoaded(); }
    bool LoadD2xx(const QString& setting);
    qd::TD2xxLibrary& D2xxLibrary() { return d2xx_; }

    // Called when the D2XX list cannot be built.
    std::function<void(const QString& caption, const QString& text)> onErrorBox;

    // Selects the bind address when it is a valid IPv4 address in the list, else "<автоматически>".
    void SelectBindAddress(const QString& address);

    QString SelectedComPort() const;  // empty: none
    bool SelectComPort(const QString& name);
    int32_t SelectedD2xx() const;     // -1: none
    bool SelectD2xx(int32_t location);
    // Adds the address to CB_EditIPA's list when absent; with select, selects it.
    void AddIpa(const QString& ipa, bool select);

    // ---- Settings state -------------------------------------------------------------
    // Takes the port lists and port texts (the COM list is rebuilt by FillComPortList).
    void ApplyChannelSettings(const TChannelSettings& settings);
    const TChannelSettings& CollectChannelSettings() const { return settings_; }
    void SetLastA485Text(const QString& text) { settings_.lastA485Text = text; }

    // Switches to UDP with `address`:`port` (bind address automatic) and
    // checks CB_Connected, which makes the window connect. True when the box
    // stayed checked, that is when the channel opened.
    bool ConnectTo(const QString& address, const QString& port);

    // The window says whether its channel is open (editing the address then
    // leaves CB_Connected alone).
    void SetConnected(bool connected) { connected_ = connected; }
    bool Connected() const { return connected_; }

    // Enables the encryption box when the model supports it and a table is set.
    void SetEncryptionAvailable(bool modelSupports, bool tableSet);
    bool EncryptionOn() const;

signals:
    void encryptionChanged(bool on);

public slots:
    void CB_NETCOMChange(int index);
    void Btn_Update_COM_D2XX_ListClick();
    void Btn_Update_BindIPA_ListClick();
    void CB_COMPortCloseUp();
    void CB_D2XXCloseUp();
    void CB_EditIPAChange(const QString& text);
    void CB_EditIPAEditingDone();
    void Edit_IPPEditingDone();
    void CB_RC4Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* layout_ = nullptr;
    QWidget* searchGroup_ = nullptr;
    qd::TChannelKind kind_ = qd::TChannelKind::Serial;
    TChannelSettings settings_;
    bool connected_ = false;

    qd::TSerialChannel serial_;
    qd::TUdpChannel udp_;
    qd::TD2xxLibrary d2xx_;
    std::unique_ptr<qd::TD2xxChannel> d2xxChannel_;
};

}  // namespace app
