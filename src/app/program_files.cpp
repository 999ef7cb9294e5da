#include "app/program_files.h"

#include <QDir>
#include <QFileInfo>

namespace app {

TProgramFiles ResolveProgramFiles(const QString& configDir, const QString& executablePath,
                                  const QString& userConfigDir) {
    const QFileInfo exe(executablePath);
    TProgramFiles files;
    files.name = exe.completeBaseName().isEmpty() ? QStringLiteral("zelvarprog") : exe.completeBaseName();
    if (!configDir.isEmpty()) {
        files.dir = QDir(configDir).absolutePath();
    } else {
        const QFileInfo portable(exe.absolutePath() + QLatin1Char('/') + files.name + QStringLiteral(".ini"));
        if (portable.exists() && portable.isFile() && portable.isWritable())
            files.dir = exe.absolutePath();
        else
            files.dir = userConfigDir;
    }
    QDir().mkpath(files.dir);
    return files;
}

}  // namespace app
