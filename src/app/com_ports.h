// Which serial ports the COM list offers.
//
// IncludeCOM and ExcludeCOM hold port names ("ttyUSB0") or paths
// ("/dev/pts/7"), separated by blanks. "0" in IncludeCOM means every port the
// system reports (except the excluded ones); a port named in IncludeCOM is
// always listed, even when it is absent. A number n from 1 to 98 stands for
// the classic "COMn", the system's "ttyS<n-1>"; numbers of 99 and above are
// skipped.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace app {

inline constexpr int kMaxComNumber = 99;
// A port list keeps at most this many ports; names longer than a path are skipped.
inline constexpr int kMaxPortListEntries = 64;
inline constexpr int kMaxPortNameLength = 4096;

// Reads a port list value. Each number read raises *maxCom to it when larger
// (pass nullptr to leave it alone).
QStringList ParsePortList(const QString& value, int* maxCom);
// Each entry followed by one blank ("0 " for all ports).
QString PortListText(const QStringList& ports);
// LastCOM: a port name or path, or a number greater than 0; nothing else.
std::optional<QString> ParseLastPort(const QString& value);

bool SamePort(const QString& a, const QString& b);
bool ContainsPort(const QStringList& ports, const QString& port);

struct TComCandidate {
    QString name;
    bool included = false;  // named in IncludeCOM: listed even when absent
};

// The ports to probe, in the order to list them: the system's ports (when
// every port is wanted) followed by the included ones it did not report.
std::vector<TComCandidate> ComPortCandidates(const QStringList& systemPorts, const QStringList& include,
                                             const QStringList& exclude);

// The advice for a port the system refuses for want of permission.
inline constexpr const char* kDialoutAdvice =
    "Нет доступа к порту: добавьте пользователя в группу dialout (sudo usermod -aG dialout $USER) и войдите в "
    "систему заново";

// The hint of a port that could not be opened: the system's reason for
// `status` (an errno value or a port state), with the dialout advice when
// the reason is a permission refusal.
QString PortRefusalHint(int status, const QString& reason);

}  // namespace app
