// The settings file and the list files of the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>

#include "app/channel_panel.h"
#include "app/com_ports.h"
#include "app/form_main.h"
#include "app/page_about.h"
#include "app/page_events.h"
#include "app/search_logic.h"
#include "app/search_page.h"
#include "app/search_panel.h"
#include "device/qd_model.h"
#include "protocol/qd_com.h"

namespace app {

namespace {

// The keys of the settings table, in the order they are written.
const char* const kWrittenKeys[] = {
    "WndL",      "WndT",       "WndW",       "WndH",      "Col1W",    "Col2W",     "Col3W",      "Col4W",
    "Col5W",     "LastIPA",    "LastCOM",    "LastD2xx",  "LastBaud", "MaxCOM",    "IncludeCOM", "ExcludeCOM",
    "Connected", "ActivePage", "Retry",      "Timeout",   "DescrAuto", "DescrFor", "LastAddr",   "QDType",
    "DecimalA485", "IPPortUDP", "IPPortTCP", "BindIPA",   "NETCOM",
};
// Our own keys, written after them.
const char* const kOwnKeys[] = {"RC4Table", "D2xxLibrary", "QD243AddrGuard", "QD243EraseGuard", "ProductPage"};
// Read but never written.
const char* const kReadOnlyKeys[] = {"IPAUnicast", "IPAMulticast"};

bool IsKnownKey(const QString& key) {
    for (const char* k : kWrittenKeys)
        if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return true;
    for (const char* k : kOwnKeys)
        if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString Num(int v) { return QString::number(v); }

}  // namespace

// ---- List files ---------------------------------------------------------------------

void TFormMain::ReadListFiles() {
    QString text, error;
    QComboBox* a485 = panel_->CB_A485;
    if (ReadTextFile(files_.A485List(), text, &error)) {
        for (const QString& line : SplitLines(text))
            if (!line.trimmed().isEmpty()) a485->addItem(line.trimmed());
    } else {
        SearchLog(QStringLiteral("Не удалось прочитать список адресов 485. ") + error);
        a485->addItem(QStringLiteral("FCFC"));
    }
    a485->setCurrentIndex(-1);

    QComboBox* ipa = panel_->CB_EditIPA;
    if (ReadTextFile(files_.IpaList(), text, &error)) {
        for (const QString& line : SplitLines(text))
            if (IsValidIP(line.trimmed())) panel_->AddIpa(line.trimmed(), false);
    } else {
        SearchLog(QStringLiteral("Не удалось прочитать список IP-адресов. ") + error);
        ipa->addItem(QString::fromLatin1(kDefaultIpa));
        ipa->addItem(QString::fromLatin1(kDefaultMulticastIpa));
    }
    ipa->setCurrentIndex(-1);
}

bool TFormMain::WriteListFile(const QString& path, const QStringList& lines) {
    QString text;
    for (const QString& line : lines) text += line + QLatin1Char('\n');
    QString error;
    if (WriteFileAtomically(path, text.toUtf8(), &error)) return true;
    ShowErrorBox(QStringLiteral("Ошибка"), QStringLiteral("%1: %2").arg(path, error));
    return false;
}

// ---- Loading ------------------------------------------------------------------------

void TFormMain::LoadSettings() {
    const QString path = files_.Settings();
    QString error;
    TSettingsFile ini;
    const bool ok = (QFileInfo::exists(path) || WriteFileAtomically(path, {}, &error)) && ini.Load(path, &error);
    if (!ok || !ApplySettings(ini)) {
        SearchLog(QStringLiteral("Не удалось прочитать настройки. ") + error);
        return;
    }
}

bool TFormMain::ApplySettings(const TSettingsFile& ini) {
    auto value = [&ini](const char* key) { return ini.Value(QLatin1String(key)); };
    auto intValue = [&value](const char* key) -> std::optional<int> {
        const auto v = value(key);
        return v ? ParseInt(*v) : std::nullopt;
    };

    // Our own keys first: the encryption table decides about CB_RC4.
    otherKeys_.Clear();
    for (const QString& key : ini.Keys())
        if (!IsKnownKey(key)) otherKeys_.Set(key, *ini.Value(key));
    rc4Table_ = value("RC4Table").value_or(QString()).trimmed();
    rc4TableSet_ = false;
    if (!rc4Table_.isEmpty()) {
        const auto table = qd::ParseCipherTable(rc4Table_.toStdString());
        if (table) {
            engine_.SetCipherTable(table);
            rc4TableSet_ = true;
        } else {
            DebugLog(QStringLiteral("RC4Table: нужна перестановка чисел 0..63 из 128 шестнадцатеричных цифр; "
                                    "шифрование недоступно"));
        }
    }
    UpdateEncryptionBox();
    d2xxLibrary_ = value("D2xxLibrary").value_or(QString());
    if (const auto v = value("QD243AddrGuard"); v && !guards_.SetAddressText(*v))
        DebugLog(QStringLiteral("QD243AddrGuard: нужны четыре шестнадцатеричных 32-битных числа"));
    if (const auto v = value("QD243EraseGuard"); v && !guards_.SetEraseText(*v))
        DebugLog(QStringLiteral("QD243EraseGuard: нужны два шестнадцатеричных 32-битных числа и байт"));
    search_->SetQd243AddressGuards(guards_.address);
    if (const auto v = value("ProductPage"); v && !v->trimmed().isEmpty()) aboutPage_->SetProductPage(v->trimmed());

    panel_->maxCom = kMaxComNumber;
    if (const auto v = intValue("MaxCOM")) panel_->maxCom = *v;
    panel_->excludeCom = ParsePortList(value("ExcludeCom").value_or(QString()), nullptr);
    panel_->includeCom = ParsePortList(value("IncludeCom").value_or(QStringLiteral("0")), &panel_->maxCom);
    if (panel_->includeCom.isEmpty()) panel_->includeCom = QStringList{QStringLiteral("0")};

    QRect g = geometry();
    if (const auto v = intValue("WndL")) g.moveLeft(*v);
    if (const auto v = intValue("WndT")) g.moveTop(*v);
    if (const auto v = intValue("WndW")) g.setWidth(*v);
    if (const auto v = intValue("WndH")) g.setHeight(*v);
    setGeometry(g);

    if (const auto v = intValue("Col1W")) eventsPage_->SetColumnWidth(0, *v);
    if (const auto v = intValue("Col2W")) eventsPage_->SetColumnWidth(1, *v);
    eventsPage_->SetColumnWidth(2, TEventsPage::kDefaultDescrWidth);
    eventsPage_->SetColumnWidth(3, TEventsPage::kDefaultDescrWidth);
    if (const auto v = intValue("Col3W"); v && *v > 10) eventsPage_->SetColumnWidth(2, *v);
    if (const auto v = intValue("Col4W"); v && *v > 10) eventsPage_->SetColumnWidth(3, *v);
    if (const auto v = intValue("Col5W")) eventsPage_->SetColumnWidth(4, *v);

    int page = intValue("ActivePage").value_or(0);
    if (page < 0 || page >= PageControl1->count() || !PageControl1->isTabVisible(page)) page = 0;
    if (PageControl1->currentIndex() != page) PageControl1->setCurrentIndex(page);
    else PageControl1Change(page);

    if (const auto v = intValue("Retry")) engine_.SetRetries(*v);
    if (const auto v = intValue("Timeout")) timeoutSetting_ = *v;
    if (const auto v = intValue("DescrAuto")) eventsPage_->SetDescrAuto(*v != 0);
    if (const auto v = intValue("DescrFor")) eventsPage_->SetDescrForTurn(*v != 0);
    if (const auto v = intValue("DecimalA485")) decimalA485_ = *v != 0;

    const QString lastAddr = value("LastAddr").value_or(QStringLiteral("FCFC")).trimmed();
    panel_->CB_A485->setEditText(lastAddr.isEmpty() ? QStringLiteral("FCFC") : lastAddr);
    ApplyCurrentAddress();

    for (const char* key : kReadOnlyKeys)
        if (const auto v = value(key); v && IsValidIP(v->trimmed())) panel_->AddIpa(v->trimmed(), false);
    const QString lastIpa = value("LastIPA").value_or(QString()).trimmed();
    if (IsValidIP(lastIpa)) {
        panel_->AddIpa(lastIpa, true);
    } else {
        if (panel_->CB_EditIPA->count() == 0) panel_->AddIpa(QString::fromLatin1(kDefaultIpa), false);
        panel_->CB_EditIPA->setCurrentIndex(0);
    }

    const QString udp = value("IPPortUDP").value_or(QString());
    panel_->udpPortText = IsValidPort(udp) ? udp.trimmed() : QString::fromLatin1(kDefaultUdpPort);
    const QString tcp = value("IPPortTCP").value_or(QString());
    panel_->tcpPortText = IsValidPort(tcp) ? tcp.trimmed() : QString::fromLatin1(kDefaultTcpPort);

    panel_->FillBindAddressList();
    const QString bind = value("BindIPA").value_or(QString()).trimmed();
    const int bindIndex = IsValidIP(bind) ? panel_->CB_BindIPA->findText(bind) : -1;
    panel_->CB_BindIPA->setCurrentIndex(bindIndex >= 0 ? bindIndex : 0);

    int netcom = 0;
    if (const auto v = value("NETCOM"); v && !v->isEmpty())
        for (int i = 0; i < panel_->CB_NETCOM->count(); ++i)
            if (panel_->CB_NETCOM->itemText(i).at(0) == v->at(0)) {
                netcom = i;
                break;
            }
    panel_->CB_NETCOM->setCurrentIndex(netcom);
    panel_->CB_NETCOMChange(netcom);

    const auto lastCom = ParseLastPort(value("LastCOM").value_or(QString()));
    if (lastCom && !ContainsPort(panel_->includeCom, *lastCom)) panel_->includeCom << *lastCom;
    panel_->FillComPortList();
    if (lastCom) panel_->SelectComPort(*lastCom);

    if (panel_->D2xxLoaded()) {
        panel_->FillD2xxPortList();
        if (const auto v = intValue("LastD2xx"); v && *v > 0) panel_->SelectD2xx(*v);
    }

    if (const auto v = intValue("Connected"); v && *v != 0) panel_->CB_Connected->setChecked(true);
    LoadFoundList();
    return true;
}

// ---- Saving -------------------------------------------------------------------------

TSettingsFile TFormMain::CollectSettings() const {
    TSettingsFile ini;
    auto set = [&ini](const char* key, const QString& v) { ini.Set(QLatin1String(key), v); };
    const QRect g = geometry();
    set("WndL", Num(g.left()));
    set("WndT", Num(g.top()));
    set("WndW", Num(g.width()));
    set("WndH", Num(g.height()));
    for (int col = 0; col < 5; ++col)
        ini.Set(QStringLiteral("Col%1W").arg(col + 1), Num(eventsPage_->ColumnWidth(col)));
    set("LastIPA", panel_->CB_EditIPA->currentIndex() >= 0 ? panel_->CB_EditIPA->currentText() : QStringLiteral(" "));
    const QString com = panel_->SelectedComPort();
    set("LastCOM", com.isEmpty() ? QStringLiteral(" ") : com);
    const int32_t d2xx = panel_->SelectedD2xx();
    set("LastD2xx", d2xx < 0 ? QStringLiteral(" ") : Num(d2xx));
    set("LastBaud", QStringLiteral("19200"));
    set("MaxCOM", Num(panel_->maxCom));
    set("IncludeCOM", PortListText(panel_->includeCom));
    set("ExcludeCOM", PortListText(panel_->excludeCom));
    set("Connected", panel_->CB_Connected->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    set("ActivePage", Num(PageControl1->currentIndex()));
    set("Retry", Num(engine_.Retries()));
    set("Timeout", Num(timeoutSetting_));
    set("DescrAuto", eventsPage_->DescrAuto() ? QStringLiteral("1") : QStringLiteral("0"));
    set("DescrFor", eventsPage_->DescrForTurn() ? QStringLiteral("1") : QStringLiteral("0"));
    const QString last = panel_->lastA485Text;
    set("LastAddr", !last.isEmpty() && last != QLatin1String("FCFC") ? last : panel_->CB_A485->currentText());
    set("QDType", QStringLiteral("%1").arg(VersionCode(), 4, 16, QLatin1Char('0')).toUpper());
    set("DecimalA485", decimalA485_ ? QStringLiteral("1") : QStringLiteral("0"));
    set("IPPortUDP", panel_->udpPortText);
    set("IPPortTCP", panel_->tcpPortText);
    const QString bind = panel_->CB_BindIPA->currentText();
    set("BindIPA", bind.isEmpty() || bind == QString::fromUtf8(qd::kBindAutomatic) ? QStringLiteral("0.0.0.0") : bind);
    set("NETCOM", panel_->CB_NETCOM->currentText().left(1));

    if (!rc4Table_.isEmpty()) set("RC4Table", rc4Table_);
    if (!d2xxLibrary_.isEmpty()) set("D2xxLibrary", d2xxLibrary_);
    set("QD243AddrGuard", guards_.AddressText());
    set("QD243EraseGuard", guards_.EraseText());
    set("ProductPage", aboutPage_->ProductPage());
    for (const QString& key : otherKeys_.Keys()) ini.Set(key, *otherKeys_.Value(key));
    return ini;
}

void TFormMain::SaveAll() {
    poller_.Stop();
    flusher_.Stop();
    QString error;
    if (!CollectSettings().Save(files_.Settings(), &error))
        ShowErrorBox(QStringLiteral("Ошибка"), QStringLiteral("%1: %2").arg(files_.Settings(), error));
    QStringList a485, ipa;
    for (int i = 0; i < panel_->CB_A485->count(); ++i) a485 << panel_->CB_A485->itemText(i);
    for (int i = 0; i < panel_->CB_EditIPA->count(); ++i) ipa << panel_->CB_EditIPA->itemText(i);
    WriteListFile(files_.A485List(), a485);
    WriteListFile(files_.IpaList(), ipa);
    SaveFoundList();
}

}  // namespace app
