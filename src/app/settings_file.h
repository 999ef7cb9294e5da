// The settings file: plain "key=value" lines without sections. Keys are
// matched without regard to case; the order of the keys is kept, so a file
// is written back in the order the program sets its keys. Files are written
// atomically: a crash never leaves half a file.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace app {

class TSettingsFile {
public:
    // Reads the file; false with the reason in `error` when it cannot be read.
    bool Load(const QString& path, QString* error = nullptr);
    // Lines "key=value"; a line without "=" is ignored, the first of two
    // equal keys wins.
    void Parse(const QString& text);
    QString Text() const;
    bool Save(const QString& path, QString* error = nullptr) const;

    std::optional<QString> Value(const QString& key) const;
    // Replaces the value of an existing key (keeping its place) or appends.
    void Set(const QString& key, const QString& value);
    bool Contains(const QString& key) const { return Value(key).has_value(); }
    QStringList Keys() const;
    void Clear() { entries_.clear(); }

private:
    std::vector<std::pair<QString, QString>> entries_;
};

// Writes `text` to `path` through a temporary file renamed into place.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error);
// The whole file as text; false with the reason when it cannot be read.
bool ReadTextFile(const QString& path, QString& text, QString* error);
// Lines of a text file without line ends (CR LF or LF); a trailing empty line is dropped.
QStringList SplitLines(const QString& text);

// "Parses as an integer": optional blanks, an optional sign and decimal digits.
std::optional<int> ParseInt(const QString& text);

}  // namespace app
