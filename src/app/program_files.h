// Where the program keeps its settings file and list files.
//
// A settings file "<program>.ini" beside the executable that exists and is
// writable makes the program portable: every file lives there. Otherwise the
// files live in the per-user configuration folder. "--config-dir DIR" wins
// over both.
#pragma once

#include <QString>

namespace app {

struct TProgramFiles {
    QString dir;   // folder of every file
    QString name;  // program file name without extension ("zelvarprog")

    QString Base() const { return dir + QLatin1Char('/') + name; }
    QString Settings() const { return Base() + QStringLiteral(".ini"); }
    QString A485List() const { return Base() + QStringLiteral("_a485.lst"); }
    QString IpaList() const { return Base() + QStringLiteral("_ipa.lst"); }
    QString FoundList() const { return Base() + QStringLiteral("_found.lst"); }
    QString FoundRead() const { return Base() + QStringLiteral(".lst"); }
};

// `configDir` empty: no option given. `userConfigDir` is the per-user folder
// (created when it is used).
TProgramFiles ResolveProgramFiles(const QString& configDir, const QString& executablePath,
                                  const QString& userConfigDir);

}  // namespace app
