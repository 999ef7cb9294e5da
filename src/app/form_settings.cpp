// The settings file and the list files of the main window.
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>
#include <limits>

#include "app/channel_panel.h"
#include "app/com_ports.h"
#include "app/form_main.h"
#include "app/program_files.h"
#include "app/page_about.h"
#include "events/page_events.h"
#include "app/search_logic.h"
#include "app/page_search.h"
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

// Names are compared without regard to case, so "rc4table" in the file is also taken as RC4Table.
bool IsOwnKey(const QString& key) {
    for (const char* k : kOwnKeys)
        if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return true;
    return false;
}

// IPAUnicast and IPAMulticast are in neither table, so ApplySettings files them with the unknown
// keys and they are written back unchanged, although they are still read.
bool IsKnownKey(const QString& key) {
    for (const char* k : kWrittenKeys)
        if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return true;
    for (const char* k : kOwnKeys)
        if (key.compare(QLatin1String(k), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString Num(int v) { return QString::number(v); }

// Ranges of the numeric settings: a value outside its range is not applied,
// the default stays and the corrected value is written at close.
constexpr int kMaxWindowCoordinate = 100000;
constexpr int kMaxColumnWidth = 5000;
constexpr int kMaxComSetting = 256;
constexpr int kMaxTimeoutMs = 60000;
// The engine never tries a query more often than this, whatever the file says
// (the file keeps its value).
constexpr int kMaxRetries = 20;
constexpr int kDefaultRetries = 5;
// Longer texts are not addresses or links; they are ignored.
constexpr int kMaxAddressText = 32;
constexpr int kMaxLinkText = 2048;

}  // namespace

// ---- List files ---------------------------------------------------------------------

bool TFormMain::ReadListInto(const QString& path, QComboBox* box, const char* failure,
                             const std::function<bool(const QString&)>& accept) {
    TListFile list;
    QString error;
    // The failure text from the caller and the reader's error form one line in the search log.
    if (!ReadListFile(path, list, &error, accept)) {
        SearchLog(QString::fromUtf8(failure) + QLatin1Char(' ') + error);
        // A file that is there but could not be read is left as it is at close.
        if (QFileInfo::exists(path)) unreadFiles_ << path;
        return false;
    }
    // Entries are appended after whatever the box already holds.
    box->addItems(list.entries);
    // The log line names the kMaxListEntries limit and how many lines past it were not taken.
    if (list.dropped > 0)
        SearchLog(QStringLiteral("%1: прочитаны первые %2 строк, ещё %3 пропущено.")
                      .arg(path)
                      .arg(kMaxListEntries)
                      .arg(list.dropped));
    return true;
}

void TFormMain::ReadListFiles() {
    QComboBox* a485 = panel_->CB_A485;
    // A failed read leaves the box holding only the default FCFC entry.
    if (!ReadListInto(files_.A485List(), a485, "Не удалось прочитать список адресов 485."))
        a485->addItem(QStringLiteral("FCFC"));
    // No item is selected; ApplySettings later puts LastAddr into the edit text.
    a485->setCurrentIndex(-1);

    QComboBox* ipa = panel_->CB_EditIPA;
    // IsValidIP is passed to the reader as its accept filter; on failure the two default addresses
    // are used instead.
    if (!ReadListInto(files_.IpaList(), ipa, "Не удалось прочитать список IP-адресов.", IsValidIP)) {
        ipa->addItem(QString::fromLatin1(kDefaultIpa));
        ipa->addItem(QString::fromLatin1(kDefaultMulticastIpa));
    }
    ipa->setCurrentIndex(-1);
}

bool TFormMain::WriteListFile(const QString& path, const QStringList& lines) {
    // This is the counterpart of ReadListInto recording unread paths.
    if (unreadFiles_.contains(path)) {
        DebugLog(QStringLiteral("%1 не записан: его не удалось прочитать при запуске.").arg(path));
        return false;
    }
    QString text;
    // Every line, the last one too, ends with a newline, so an empty list writes an empty file.
    for (const QString& line : lines) text += line + QLatin1Char('\n');
    QString error;
    if (WriteFileAtomically(path, text.toUtf8(), &error)) return true;
    ShowErrorBox(QStringLiteral("Ошибка"), error);
    return false;
}

// ---- Loading ------------------------------------------------------------------------

void TFormMain::LoadSettings() {
    const QString path = files_.Settings();
    QString error;
    TSettingsFile ini;
    const bool exists = QFileInfo::exists(path);
    // A missing file is first created empty and then loaded, which yields no entries and so the
    // defaults. If creating it fails, the path is not marked unread (it did not exist), so closing
    // still tries to write it.
    const bool ok = (exists || WriteFileAtomically(path, {}, &error)) && ini.Load(path, &error);
    if (!ok) {
        // The defaults apply, and the file is not replaced by them at close.
        if (exists) unreadFiles_ << path;
        SearchLog(QStringLiteral("Не удалось прочитать настройки. ") + error);
        return;
    }
    ApplySettings(ini);
}

bool TFormMain::ApplySettings(const TSettingsFile& ini) {
    // Our own keys first: the encryption table decides about CB_RC4.
    // A text of our own that is not UTF-8 was not written by this program:
    // it is not applied and goes back byte for byte, as an unknown key does.
    otherKeys_.Clear();
    TSettingsFile texts;
    // Each entry goes to one of three places. Unknown keys, and own keys whose bytes are not
    // UTF-8, are kept raw for writing back. Valid own keys go to texts. Known written keys stay in
    // ini and are read through value.
    for (const auto& [key, raw] : ini.Entries()) {
        const QString name = QString::fromUtf8(key);
        if (!IsKnownKey(name) || (IsOwnKey(name) && !raw.isValidUtf8())) otherKeys_.SetRaw(key, raw);
        else if (IsOwnKey(name)) texts.SetRaw(key, raw);
    }
    // Own keys are read from texts, so an own key dropped for bad UTF-8 reads as missing here and
    // its default stays.
    auto value = [&ini, &texts](const char* key) {
        return IsOwnKey(QLatin1String(key)) ? texts.Value(QLatin1String(key)) : ini.Value(QLatin1String(key));
    };
    // intValue has no range; intIn gives nothing for a value outside low..high, so the caller's
    // default applies.
    auto intValue = [&value](const char* key) -> std::optional<int> {
        const auto v = value(key);
        return v ? ParseInt(*v) : std::nullopt;
    };
    auto intIn = [&value](const char* key, int low, int high) { return ParseIntIn(value(key), low, high); };
    rc4Table_ = value("RC4Table").value_or(QString()).trimmed();
    rc4TableSet_ = false;
    // When the table does not parse, rc4TableSet_ stays false. The engine is not handed a table,
    // and the text is still written back at close.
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
    // This runs after rc4TableSet_ is settled, since it depends on whether a table was set.
    UpdateEncryptionBox();
    d2xxLibrary_ = value("D2xxLibrary").value_or(QString());
    if (const auto v = value("QD243AddrGuard"); v && !guards_.SetAddressText(*v))
        DebugLog(QStringLiteral("QD243AddrGuard: нужны четыре шестнадцатеричных 32-битных числа"));
    if (const auto v = value("QD243EraseGuard"); v && !guards_.SetEraseText(*v))
        DebugLog(QStringLiteral("QD243EraseGuard: нужны два шестнадцатеричных 32-битных числа и байт"));
    // The search logic gets the guard addresses even when the text was refused; in that case it
    // gets the values guards_ already held.
    search_->SetQd243AddressGuards(guards_.address);
    // The length limit is checked on the untrimmed text, and blank text leaves the page as it was.
    if (const auto v = value("ProductPage"); v && !v->trimmed().isEmpty() && v->size() <= kMaxLinkText)
        aboutPage_->SetProductPage(v->trimmed());

    // The channel starts from what the panel holds now, and only the values read below replace it.
    TChannelSettings channel = panel_->CollectChannelSettings();
    channel.maxCom = intIn("MaxCOM", 1, kMaxComSetting).value_or(kMaxComNumber);
    channel.excludeCom = ParsePortList(value("ExcludeCom").value_or(QString()), nullptr);
    channel.includeCom = ParsePortList(value("IncludeCom").value_or(QStringLiteral("0")), &channel.maxCom);
    // An include list that parses to nothing becomes the single entry "0".
    if (channel.includeCom.isEmpty()) channel.includeCom = QStringList{QStringLiteral("0")};

    const auto left = intIn("WndL", -kMaxWindowCoordinate, kMaxWindowCoordinate);
    const auto top = intIn("WndT", -kMaxWindowCoordinate, kMaxWindowCoordinate);
    const auto width = intIn("WndW", 1, kMaxWindowCoordinate);
    const auto height = intIn("WndH", 1, kMaxWindowCoordinate);
    // Each coordinate is applied on its own. For example, a file with only WndW=800 changes the
    // width to 800 and keeps the current left, top and height.
    if (left || top || width || height) {
        // On the screens there are now: a window left on an unplugged monitor comes back.
        QRect g = geometry();
        if (left) g.moveLeft(*left);
        if (top) g.moveTop(*top);
        if (width) g.setWidth(*width);
        if (height) g.setHeight(*height);
        setGeometry(FitToScreens(g, ScreenAreas(), minimumSizeHint()));
    }

    if (const auto v = intIn("Col1W", 0, kMaxColumnWidth)) eventsPage_->SetColumnWidth(0, *v);
    if (const auto v = intIn("Col2W", 0, kMaxColumnWidth)) eventsPage_->SetColumnWidth(1, *v);
    // The description columns get their default width first; Col3W and Col4W below 11 are refused,
    // so they keep it.
    eventsPage_->SetColumnWidth(2, TEventsPage::kDefaultDescrWidth);
    eventsPage_->SetColumnWidth(3, TEventsPage::kDefaultDescrWidth);
    if (const auto v = intIn("Col3W", 11, kMaxColumnWidth)) eventsPage_->SetColumnWidth(2, *v);
    if (const auto v = intIn("Col4W", 11, kMaxColumnWidth)) eventsPage_->SetColumnWidth(3, *v);
    if (const auto v = intIn("Col5W", 0, kMaxColumnWidth)) eventsPage_->SetColumnWidth(4, *v);

    // The active page is kept as its place among all tabs, hidden ones included.
    int page = intValue("ActivePage").value_or(0);
    // ActivePage is a TMainTab, not a bar index. Out of range or hidden values fall back to the
    // search tab.
    if (page < 0 || page >= tabCount || !IsTabShown(static_cast<TMainTab>(page))) page = tabSearch;
    // A tab already in front is not changed, so PageControl1Change is called with its bar index to
    // handle it the same way.
    if (CurrentTab() != page) ShowTab(static_cast<TMainTab>(page));
    else PageControl1Change(PageControl1->currentIndex());

    // Any value of zero or more is kept as read. For example, Retry=50 stays 50 in the file while
    // the engine gets 20, and a negative value gives 5.
    retrySetting_ = intIn("Retry", 0, std::numeric_limits<int>::max()).value_or(kDefaultRetries);
    engine_.SetRetries(std::min(retrySetting_, kMaxRetries));
    // An out-of-range Timeout keeps the previous setting, which starts at 100.
    timeoutSetting_ = intIn("Timeout", 1, kMaxTimeoutMs).value_or(timeoutSetting_);
    // Timeout is the general answer time-out, 100 ms unless a slow link needs
    // more: a larger value is the floor of every command's time-out, so the
    // short identification and search time-outs grow with it; 100 or less
    // keeps each command's own.
    const auto general = static_cast<int>(qd::TQDEngine::kDefaultAnswerTimeoutMs);
    // For example, Timeout=250 gives a floor of 250, while a value at or below the engine's
    // default answer time-out passes 0.
    engine_.SetAnswerTimeoutFloorMs(timeoutSetting_ > general ? static_cast<uint64_t>(timeoutSetting_) : 0);
    // Any nonzero number counts as on, and a missing key leaves the page's setting as it is.
    if (const auto v = intValue("DescrAuto")) eventsPage_->SetDescrAuto(*v != 0);
    if (const auto v = intValue("DescrFor")) eventsPage_->SetDescrForTurn(*v != 0);
    if (const auto v = intValue("DecimalA485")) decimalA485_ = *v != 0;

    QString lastAddr = value("LastAddr").value_or(QString()).trimmed();
    // Empty text, or text over 32 characters, is replaced by FCFC.
    if (lastAddr.isEmpty() || lastAddr.size() > kMaxAddressText) lastAddr = QStringLiteral("FCFC");
    panel_->CB_A485->setEditText(lastAddr);
    // This hands the address now in the edit text to the search logic.
    ApplyCurrentAddress();

    for (const char* key : kReadOnlyKeys)
        if (const auto v = value(key); v && IsValidIP(v->trimmed())) panel_->AddIpa(v->trimmed(), false);
    const QString lastIpa = value("LastIPA").value_or(QString()).trimmed();
    if (IsValidIP(lastIpa)) {
        panel_->AddIpa(lastIpa, true);
    } else {
        // When LastIPA is not a valid address, the default address is added only if the list is
        // empty, and then the first entry is selected.
        if (panel_->CB_EditIPA->count() == 0) panel_->AddIpa(QString::fromLatin1(kDefaultIpa), false);
        panel_->CB_EditIPA->setCurrentIndex(0);
    }

    const QString udp = value("IPPortUDP").value_or(QString());
    // A port that is not valid is replaced by the default port text.
    channel.udpPortText = IsValidPort(udp) ? udp.trimmed() : QString::fromLatin1(kDefaultUdpPort);
    const QString tcp = value("IPPortTCP").value_or(QString());
    channel.tcpPortText = IsValidPort(tcp) ? tcp.trimmed() : QString::fromLatin1(kDefaultTcpPort);
    const auto lastCom = ParseLastPort(value("LastCOM").value_or(QString()));
    // The saved port is added to the include list before the settings are applied and the list is
    // filled, so it can be selected below.
    if (lastCom && !ContainsPort(channel.includeCom, *lastCom)) channel.includeCom << *lastCom;
    panel_->ApplyChannelSettings(channel);

    // The bind list is filled before the saved address is looked up in it.
    panel_->FillBindAddressList();
    panel_->SelectBindAddress(value("BindIPA").value_or(QString()).trimmed());

    qd::TChannelKind kind = qd::TChannelKind::Serial;
    // Only the first character counts: '2' selects UDP, '3' selects D2xx, and anything else, or no
    // value, selects serial. CollectSettings writes back just that first character.
    if (const auto v = value("NETCOM"); v && !v->isEmpty()) {
        if (v->at(0) == QLatin1Char('2')) kind = qd::TChannelKind::Udp;
        else if (v->at(0) == QLatin1Char('3')) kind = qd::TChannelKind::D2xx;
    }
    panel_->SetChannelKind(kind);

    panel_->FillComPortList();
    if (lastCom) panel_->SelectComPort(*lastCom);

    // A D2xx port is restored only when the library is loaded, and only for a saved value above 0.
    if (panel_->D2xxLoaded()) {
        panel_->FillD2xxPortList();
        if (const auto v = intValue("LastD2xx"); v && *v > 0) panel_->SelectD2xx(*v);
    }

    // The box is checked only after the channel, ports and address are in place. A 0 or a missing
    // key leaves it as it is.
    if (const auto v = intValue("Connected"); v && *v != 0) panel_->CB_Connected->setChecked(true);
    LoadFoundList();
    return true;
}

// ---- Saving -------------------------------------------------------------------------

TSettingsFile TFormMain::CollectSettings() const {
    // The keys are set in the kWrittenKeys order, then our own keys, then the kept unknown
    // entries.
    TSettingsFile ini;
    auto set = [&ini](const char* key, const QString& v) { ini.Set(QLatin1String(key), v); };
    const TChannelSettings& channel = panel_->CollectChannelSettings();
    const QRect g = geometry();
    set("WndL", Num(g.left()));
    set("WndT", Num(g.top()));
    set("WndW", Num(g.width()));
    set("WndH", Num(g.height()));
    // The five columns map to Col1W through Col5W.
    for (int col = 0; col < 5; ++col)
        ini.Set(QStringLiteral("Col%1W").arg(col + 1), Num(eventsPage_->ColumnWidth(col)));
    set("LastIPA", panel_->CB_EditIPA->currentIndex() >= 0 ? panel_->CB_EditIPA->currentText() : QStringLiteral(" "));
    const QString com = panel_->SelectedComPort();
    set("LastCOM", com.isEmpty() ? QStringLiteral(" ") : com);
    const int32_t d2xx = panel_->SelectedD2xx();
    set("LastD2xx", d2xx < 0 ? QStringLiteral(" ") : Num(d2xx));
    set("LastBaud", QStringLiteral("19200"));
    set("MaxCOM", Num(channel.maxCom));
    set("IncludeCOM", PortListText(channel.includeCom));
    set("ExcludeCOM", PortListText(channel.excludeCom));
    set("Connected", panel_->CB_Connected->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    set("ActivePage", Num(std::max(CurrentTab(), 0)));
    set("Retry", Num(retrySetting_));
    set("Timeout", Num(timeoutSetting_));
    set("DescrAuto", eventsPage_->DescrAuto() ? QStringLiteral("1") : QStringLiteral("0"));
    set("DescrFor", eventsPage_->DescrForTurn() ? QStringLiteral("1") : QStringLiteral("0"));
    // FCFC or an empty last address falls back to the box's edit text.
    const QString last = channel.lastA485Text;
    set("LastAddr", !last.isEmpty() && last != QLatin1String("FCFC") ? last : panel_->CB_A485->currentText());
    set("QDType", QStringLiteral("%1").arg(VersionCode(), 4, 16, QLatin1Char('0')).toUpper());
    set("DecimalA485", decimalA485_ ? QStringLiteral("1") : QStringLiteral("0"));
    set("IPPortUDP", channel.udpPortText);
    set("IPPortTCP", channel.tcpPortText);
    // An empty bind address, or the automatic choice, is written as 0.0.0.0.
    const QString bind = panel_->CB_BindIPA->currentText();
    set("BindIPA", bind.isEmpty() || bind == QString::fromUtf8(qd::kBindAutomatic) ? QStringLiteral("0.0.0.0") : bind);
    set("NETCOM", panel_->CB_NETCOM->currentText().left(1));

    // RC4Table and D2xxLibrary are written only when they have text; the guards and ProductPage
    // are always written.
    if (!rc4Table_.isEmpty()) set("RC4Table", rc4Table_);
    if (!d2xxLibrary_.isEmpty()) set("D2xxLibrary", d2xxLibrary_);
    set("QD243AddrGuard", guards_.AddressText());
    set("QD243EraseGuard", guards_.EraseText());
    set("ProductPage", aboutPage_->ProductPage());
    // Kept entries come last, byte for byte, so they form the tail that SaveAll may trim.
    for (const auto& [key, raw] : otherKeys_.Entries()) ini.SetRaw(key, raw);
    return ini;
}

void TFormMain::SaveAll() {
    // The pacers are stopped before anything is written.
    poller_.Stop();
    flusher_.Stop();
    QString error;
    if (unreadFiles_.contains(files_.Settings()))
        DebugLog(QStringLiteral("%1 не записан: его не удалось прочитать при запуске.").arg(files_.Settings()));
    else {
        // What is written must be readable at the next start: entries kept
        // from the file that would take it over the read limit are left out.
        TSettingsFile ini = CollectSettings();
        // Only the trailing kept entries may be dropped. For example, with 40 entries of which 6
        // are kept unknowns, the first 34 are protected.
        const std::size_t unknown = std::min(otherKeys_.Entries().size(), ini.Entries().size());
        if (const int dropped = ini.DropTailToFit(kMaxSettingsFileBytes, ini.Entries().size() - unknown))
            MessageLog(QStringLiteral("%1: не сохранены неизвестные записи (%2): файл настроек превысил бы 1 МБ")
                           .arg(files_.Settings())
                           .arg(dropped));
        // A failed save shows a box, and the list files are written all the same.
        if (!ini.Save(files_.Settings(), &error)) ShowErrorBox(QStringLiteral("Ошибка"), error);
    }
    QStringList a485, ipa;
    // The combo items are written in their current order, including entries added this session.
    for (int i = 0; i < panel_->CB_A485->count(); ++i) a485 << panel_->CB_A485->itemText(i);
    for (int i = 0; i < panel_->CB_EditIPA->count(); ++i) ipa << panel_->CB_EditIPA->itemText(i);
    WriteListFile(files_.A485List(), a485);
    WriteListFile(files_.IpaList(), ipa);
    // The found list is written last, whatever happened with the files before it.
    SaveFoundList();
}

}  // namespace app
