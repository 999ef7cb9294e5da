/*
 * Implements the key=value settings file and the file, line, number and screen helpers around it.
 * Reads are bounded whole-file reads and writes go through base/atomic_file, with paths in the
 * local file-name encoding. TSettingsFile keeps entries_ in file order and index_ mapping each
 * lower-cased key to its position in entries_, so Parse, SetRaw, DropTailToFit and Clear each
 * change both together.
 */
#include "app/settings_file.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "base/atomic_file.h"

namespace app {

namespace {

// QFile::encodeName turns the path into the local 8-bit file-name encoding that the std::string
// functions of base/atomic_file take.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QByteArray KeyIndex(const QByteArray& key) { return key.toLower(); }

}  // namespace

bool ReadFileBytes(const QString& path, QByteArray& bytes, QString* error, qsizetype maxBytes) {
    std::string data, why;
    if (!qd::ReadFileLimited(LocalPath(path), static_cast<std::size_t>(maxBytes), data, why)) {
        if (error) *error = QString::fromStdString(why);
        return false;
    }
    bytes = QByteArray(data.data(), static_cast<qsizetype>(data.size()));
    return true;
}

bool ReadTextFile(const QString& path, QString& text, QString* error) {
    QByteArray bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    text = QString::fromUtf8(bytes);
    return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    std::string why;
    if (qd::WriteFileAtomically(LocalPath(path), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                why))
        return true;
    if (error) *error = QString::fromStdString(why);
    return false;
}

// A line ends at LF, at CR, or at CR LF taken as one end; text after the last end becomes a final
// line. Example: "a\r\nb\rc\n" gives a, b, c; "a\n\nb" gives a, an empty line, b; empty input
// gives no lines.
QList<QByteArray> SplitLines(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') continue;
        lines << bytes.mid(start, i - start);
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines << bytes.mid(start);
    return lines;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    for (const QByteArray& line : SplitLines(text.toUtf8())) lines << QString::fromUtf8(line);
    return lines;
}

// Blanks around the number are trimmed; only base 10 is read, and a value that does not fit an int
// fails.
std::optional<int> ParseInt(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<int> ParseIntIn(const std::optional<QString>& text, int low, int high) {
    if (!text) return std::nullopt;
    const auto v = ParseInt(*text);
    if (!v || *v < low || *v > high) return std::nullopt;
    return v;
}

// With no screens the window only grows to minimum; otherwise the screen sharing the largest area
// with wanted is chosen, or the first when none overlaps.
QRect FitToScreens(const QRect& wanted, const QList<QRect>& screens, const QSize& minimum) {
    if (screens.isEmpty()) return QRect(wanted.topLeft(), wanted.size().expandedTo(minimum));
    // An empty intersection can have a negative width, so it counts as area 0.
    auto area = [](const QRect& r) { return r.isEmpty() ? qint64{0} : qint64{r.width()} * r.height(); };
    QRect screen = screens.front();
    qint64 best = 0;
    for (const QRect& s : screens)
        if (const qint64 a = area(s.intersected(wanted)); a > best) {
            best = a;
            screen = s;
        }
    // The size is bounded to the screen after growing to minimum, so the clamp ranges below are
    // never reversed. Example: wanted (1800,100 400x300) on a 1920x1080 screen at 0,0 and a
    // 1280x1024 screen at 1920,0 overlaps them by 36000 and 84000, picks the second and ends at
    // (1920,100 400x300).
    const QSize size = wanted.size().expandedTo(minimum).boundedTo(screen.size());
    const int x = std::clamp(wanted.x(), screen.left(), screen.left() + screen.width() - size.width());
    const int y = std::clamp(wanted.y(), screen.top(), screen.top() + screen.height() - size.height());
    return QRect(QPoint(x, y), size);
}

namespace {
QList<QRect>& ScreenAreasOverride() {
    static QList<QRect> areas;
    return areas;
}
}  // namespace

QList<QRect> ScreenAreas() {
    if (!ScreenAreasOverride().isEmpty()) return ScreenAreasOverride();
    QList<QRect> areas;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) areas << primary->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary) areas << screen->availableGeometry();
    return areas;
}

void SetScreenAreasForTests(const QList<QRect>& areas) { ScreenAreasOverride() = areas; }

bool TSettingsFile::Load(const QString& path, QString* error) {
    QByteArray bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    Parse(bytes);
    return true;
}

// Lines with no = or with = first are skipped; the key is trimmed and the value kept as is, and a
// key already present in any case is ignored, so the first one wins.
void TSettingsFile::Parse(const QByteArray& bytes) {
    Clear();
    for (const QByteArray& line : SplitLines(bytes)) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray key = line.left(eq).trimmed();
        if (key.isEmpty() || Find(key)) continue;
        SetRaw(key, line.mid(eq + 1));
    }
}

QByteArray TSettingsFile::Bytes() const {
    QByteArray out;
    // Every entry becomes key=value and LF in entries_ order, so a file read with CR LF is written
    // back with LF.
    for (const auto& [key, value] : entries_) out += key + '=' + value + '\n';
    return out;
}

int TSettingsFile::DropTailToFit(qsizetype maxBytes, std::size_t keep) {
    qsizetype size = 0;
    // Each entry costs key, value and 2 bytes for = and LF, as Bytes() writes them. Example: a=1
    // and bb=22 make 10 bytes; with maxBytes 5 and keep 1, bb goes and 1 is returned.
    for (const auto& [key, value] : entries_) size += key.size() + value.size() + 2;
    int dropped = 0;
    while (size > maxBytes && entries_.size() > keep) {
        const TEntry& last = entries_.back();
        size -= last.first.size() + last.second.size() + 2;
        // Only the last entry is removed, so the positions index_ holds for the rest stay right.
        index_.remove(KeyIndex(last.first));
        entries_.pop_back();
        ++dropped;
    }
    return dropped;
}

bool TSettingsFile::Save(const QString& path, QString* error) const {
    return WriteFileAtomically(path, Bytes(), error);
}

const TSettingsFile::TEntry* TSettingsFile::Find(const QByteArray& key) const {
    const auto it = index_.constFind(KeyIndex(key));
    return it == index_.constEnd() ? nullptr : &entries_[*it];
}

std::optional<QByteArray> TSettingsFile::RawValue(const QByteArray& key) const {
    if (const TEntry* entry = Find(key)) return entry->second;
    return std::nullopt;
}

std::optional<QString> TSettingsFile::Value(const QString& key) const {
    const auto raw = RawValue(key.toUtf8());
    if (!raw) return std::nullopt;
    return QString::fromUtf8(*raw);
}

// An existing key keeps its first spelling and its place and only takes the new value. Example:
// Set("Port","1") then Set("PORT","2") leaves one entry Port=2.
void TSettingsFile::SetRaw(const QByteArray& key, const QByteArray& value) {
    const QByteArray index = KeyIndex(key);
    const auto it = index_.constFind(index);
    if (it != index_.constEnd()) {
        entries_[*it].second = value;
        return;
    }
    index_.insert(index, entries_.size());
    entries_.emplace_back(key, value);
}

void TSettingsFile::Set(const QString& key, const QString& value) { SetRaw(key.toUtf8(), value.toUtf8()); }

QStringList TSettingsFile::Keys() const {
    QStringList keys;
    for (const auto& entry : entries_) keys << QString::fromUtf8(entry.first);
    return keys;
}

}  // namespace app
