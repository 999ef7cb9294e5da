/*
 * Decides the folder and base name of the program's files, and reads list files into a bounded,
 * de-duplicated entry list. The folder comes from the explicit option, else from a writable
 * settings file beside the executable, else from the per-user folder, and it is created in every
 * case.
 */
#include "app/program_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "app/settings_file.h"

namespace app {

TProgramFiles ResolveProgramFiles(const QString& configDir, const QString& executablePath,
                                  const QString& userConfigDir) {
    const QFileInfo exe(executablePath);
    TProgramFiles files;
    // An executable path with no base name falls back to a fixed default name.
    files.name = exe.completeBaseName().isEmpty() ? QStringLiteral("zelvarprog") : exe.completeBaseName();
    if (!configDir.isEmpty()) {
        files.dir = QDir(configDir).absolutePath();
    } else {
        const QFileInfo portable(exe.absolutePath() + QLatin1Char('/') + files.name + QStringLiteral(".ini"));
        // Writable as the file writer sees it: a file without any write permission
        // is read-only even for a superuser.
        const bool writeBits = portable.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                                         QFileDevice::WriteOther);
        // The settings file must exist as a regular file; a folder of that name leads to the
        // per-user folder.
        if (portable.exists() && portable.isFile() && portable.isWritable() && writeBits)
            files.dir = exe.absolutePath();
        else
            files.dir = userConfigDir;
    }
    QDir().mkpath(files.dir);
    return files;
}

bool ReadListFile(const QString& path, TListFile& list, QString* error,
                  const std::function<bool(const QString&)>& accept) {
    // Reset first, so a failed read leaves an empty list with a zero dropped count.
    list = {};
    QByteArray bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    QSet<QString> seen;
    for (const QByteArray& line : SplitLines(bytes)) {
        const QByteArray trimmed = line.trimmed();
        // Blank and overlong lines are skipped before the cap and do not count as dropped.
        if (trimmed.isEmpty() || trimmed.size() > kMaxListEntryLength) continue;
        const QString entry = QString::fromUtf8(trimmed);
        // Duplicates and rejected lines are skipped silently; only new, accepted entries past the
        // cap count as dropped.
        if (seen.contains(entry) || (accept && !accept(entry))) continue;
        // Example: with 1000 entries kept, the next new accepted line makes dropped 1. Dropped
        // lines are not added to seen, so one line repeated after the cap counts each time.
        if (list.entries.size() >= kMaxListEntries) {
            ++list.dropped;
            continue;
        }
        seen.insert(entry);
        list.entries << entry;
    }
    return true;
}

}  // namespace app
