/*
 * Decides what the diagnostic window runs. DiagAddress normalises the typed address, FindProgram
 * locates an executable, and PlanRun picks the program and its arguments for a tool. The result is
 * either a ready run or a message that names the missing package.
 */
#include "settings/net_diag_logic.h"

#include <QDir>
#include <QFileInfo>

#include "settings/eth_logic.h"

namespace app::netdiag {

std::optional<QString> DiagAddress(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4) return std::nullopt;
    // The same rules as the address edits, without their "ю" for ".".
    for (const QString& p : parts)
        for (QChar c : p)
            if (c.unicode() < '0' || c.unicode() > '9') return std::nullopt;
    const auto ip = eth::ParseIp(text.trimmed());
    if (!ip) return std::nullopt;
    return eth::FormatIp(*ip);
}

QStringList DefaultSystemFolders() {
    return {QStringLiteral("/usr/local/sbin"), QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
}

std::optional<QString> FindProgram(const QString& name, const QString& pathEnv, const QStringList& systemFolders) {
    // Empty PATH entries are skipped, because a QDir with an empty path names the current folder.
    QStringList folders = pathEnv.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders += systemFolders;
    for (const QString& folder : folders) {
        const QFileInfo file(QDir(folder), name);
        // The first executable found wins, so PATH takes precedence over the system folders.
        if (file.isFile() && file.isExecutable()) return file.absoluteFilePath();
    }
    return std::nullopt;
}

std::variant<TDiagRun, QString> PlanRun(TDiagTool tool, const QString& address, const QString& pathEnv,
                                        const QStringList& systemFolders) {
    struct TChoice {
        const char* program;
        QStringList arguments;
        const char* package;
    };
    std::vector<TChoice> choices;
    switch (tool) {
    case TDiagTool::Ping: choices = {{"ping", {QStringLiteral("-c"), QStringLiteral("4"), address}, "iputils-ping"}}; break;
    case TDiagTool::Arp:
        choices = {{"ip", {QStringLiteral("neigh"), QStringLiteral("show"), address}, "iproute2"}};
        break;
    case TDiagTool::Trace:
        // Trace tries tracepath first and falls back to traceroute; when neither is found, the
        // message names the first choice.
        choices = {{"tracepath", {address}, "iputils-tracepath"}, {"traceroute", {address}, "traceroute"}};
        break;
    }
    for (const TChoice& c : choices)
        if (auto path = FindProgram(QString::fromLatin1(c.program), pathEnv, systemFolders))
            return TDiagRun{*path, c.arguments};
    return QStringLiteral("Программа %1 не найдена. Установите пакет %2.")
        .arg(QString::fromLatin1(choices.front().program), QString::fromLatin1(choices.front().package));
}

}  // namespace app::netdiag
