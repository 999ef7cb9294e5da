// The network utilities of the Ethernet page: which program runs with which
// arguments for an address, and where it is looked for.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace app::netdiag {

enum class TDiagTool { Ping, Arp, Trace };

// The address of Edit_SettingsEthIPA as passed to a tool: four decimal
// numbers 0..255 written without leading zeros (so no tool reads "010" as
// octal); nothing when the text is no such address.
std::optional<QString> DiagAddress(const QString& text);

// Folders searched after PATH: the system folders where ip and friends live
// even when a user's PATH leaves them out.
QStringList DefaultSystemFolders();

// The executable file `name` in the folders of `pathEnv` (":"-separated),
// then in `systemFolders`; nothing when none holds it.
std::optional<QString> FindProgram(const QString& name, const QString& pathEnv, const QStringList& systemFolders);

struct TDiagRun {
    QString program;  // full path
    QStringList arguments;
};
// The run for a tool, or the text that says the tool is missing and which
// package brings it.
std::variant<TDiagRun, QString> PlanRun(TDiagTool tool, const QString& address, const QString& pathEnv,
                                        const QStringList& systemFolders);

}  // namespace app::netdiag
