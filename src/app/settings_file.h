// The settings file: plain "key=value" lines without sections. Keys are
// matched without regard to case; the order of the keys is kept, so a file
// is written back in the order the program sets its keys. Values are kept as
// the bytes they were read as: a key the program does not know goes back
// into the file unchanged, whatever its encoding. Files are written
// atomically: a crash never leaves half a file.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace app {

// The settings file and the list files are small; anything larger is not one
// of ours and is refused rather than read into memory.
inline constexpr qsizetype kMaxSettingsFileBytes = qsizetype{1} << 20;

class TSettingsFile {
public:
    using TEntry = std::pair<QByteArray, QByteArray>;

    // Reads the file; false with the reason in `error` when it cannot be read
    // (missing, not a file, over kMaxSettingsFileBytes).
    bool Load(const QString& path, QString* error = nullptr);
    // Lines "key=value" ending in LF, CR LF or CR; a line without "=" is
    // ignored, the first of two equal keys wins.
    void Parse(const QByteArray& bytes);
    void Parse(const QString& text) { Parse(text.toUtf8()); }
    QByteArray Bytes() const;
    QString Text() const { return QString::fromUtf8(Bytes()); }
    bool Save(const QString& path, QString* error = nullptr) const;

    std::optional<QString> Value(const QString& key) const;
    std::optional<QByteArray> RawValue(const QByteArray& key) const;
    // Replaces the value of an existing key (keeping its place) or appends.
    void Set(const QString& key, const QString& value);
    void SetRaw(const QByteArray& key, const QByteArray& value);
    bool Contains(const QString& key) const { return Value(key).has_value(); }
    // Drops entries from the end, never the first `keep`, until Bytes() fits
    // into `maxBytes`; returns how many went.
    int DropTailToFit(qsizetype maxBytes, std::size_t keep);
    QStringList Keys() const;
    // Keys and values as read, bytes unchanged.
    const std::vector<TEntry>& Entries() const { return entries_; }
    void Clear() {
        entries_.clear();
        index_.clear();
    }

private:
    const TEntry* Find(const QByteArray& key) const;

    std::vector<TEntry> entries_;
    QHash<QByteArray, std::size_t> index_;  // lower-case key -> place in entries_
};

// Writes `bytes` to `path` through a temporary file renamed into place (see
// base/atomic_file.h); the error names the file and the reason.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error);
// The whole file, refused when it is larger than `maxBytes`.
bool ReadFileBytes(const QString& path, QByteArray& bytes, QString* error,
                   qsizetype maxBytes = kMaxSettingsFileBytes);
// The whole file as UTF-8 text, with the same limit.
bool ReadTextFile(const QString& path, QString& text, QString* error);
// Lines without their ends (LF, CR LF or a lone CR); a trailing empty line is dropped.
QStringList SplitLines(const QString& text);
QList<QByteArray> SplitLines(const QByteArray& bytes);

// "Parses as an integer": optional blanks, an optional sign and decimal digits.
std::optional<int> ParseInt(const QString& text);
// As ParseInt, and only when the value lies in [low, high].
std::optional<int> ParseIntIn(const std::optional<QString>& text, int low, int high);

// Where a window asked for at `wanted` goes: onto the screen it overlaps most
// (the first, primary one when it overlaps none), no larger than that screen
// and no smaller than `minimum`. `screens` are available geometries.
QRect FitToScreens(const QRect& wanted, const QList<QRect>& screens, const QSize& minimum);

// The available geometry of every screen, the primary one first.
QList<QRect> ScreenAreas();
// Window tests stand in a laptop's screen here (the offscreen platform has one
// small screen of its own); an empty list gives the real screens back.
void SetScreenAreasForTests(const QList<QRect>& areas);

}  // namespace app
