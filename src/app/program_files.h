// Where the program keeps its settings file and list files.
//
// A settings file "<program>.ini" beside the executable that exists and is
// writable makes the program portable: every file lives there. Otherwise the
// files live in the per-user configuration folder. "--config-dir DIR" wins
// over both.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

struct TProgramFiles {
    QString dir;   // folder of every file
    QString name;  // program file name without extension ("zelvarprog")

    QString Base() const { return dir + QLatin1Char('/') + name; }
    QString Settings() const { return Base() + QStringLiteral(".ini"); }
    QString A485List() const { return Base() + QStringLiteral("_a485.lst"); }
    QString IpaList() const { return Base() + QStringLiteral("_ipa.lst"); }
    QString FoundList() const { return Base() + QStringLiteral("_found.lst"); }
    // The found list of earlier versions (a header line, then rows), read
    // only while no "_found.lst" has been written.
    QString FoundRead() const { return Base() + QStringLiteral(".lst"); }
};

// `configDir` empty: no option given. `userConfigDir` is the per-user folder
// (created when it is used).
TProgramFiles ResolveProgramFiles(const QString& configDir, const QString& executablePath,
                                  const QString& userConfigDir);

// A list file ("_a485.lst", "_ipa.lst") keeps at most this many entries;
// the lines after them are not read.
inline constexpr int kMaxListEntries = 1000;
// Longer lines are not addresses and are skipped.
inline constexpr int kMaxListEntryLength = 64;

struct TListFile {
    QStringList entries;  // trimmed, non-empty, each once, in file order
    int dropped = 0;      // entries after the first kMaxListEntries
};

// Reads a list file: one entry per line (LF, CR LF or CR), refused when over
// the settings file's size limit. Only lines that `accept` takes (all when
// empty) count. False with the reason in `error` when the file cannot be read.
bool ReadListFile(const QString& path, TListFile& list, QString* error,
                  const std::function<bool(const QString&)>& accept = {});

}  // namespace app
