/*
 * Turns the blank-separated port list texts and the LastCOM text into port names, compares ports
 * through the device path that qd::TSerialChannel::PortPath gives them, and builds the ordered COM
 * candidates from the system's ports and the include and exclude lists. It also turns a failure to
 * open a port into a hint, adding the dialout advice when the system refused permission.
 */
#include "app/com_ports.h"

#include <cerrno>

#include "channels/qd_serial.h"

namespace app {

namespace {

// A non-number token is returned unchanged. A number from 0 to 98 maps to a port: 0 stays "0", and
// n becomes "ttyS<n-1>" ("3" gives "ttyS2"). A negative number or one of 99 or above gives
// nullopt. *maxCom is raised only when the number is larger than it.
std::optional<QString> PortFromToken(const QString& token, int* maxCom) {
    bool isNumber = false;
    const int n = token.toInt(&isNumber, 10);
    if (!isNumber) return token;
    if (n < 0 || n >= kMaxComNumber) return std::nullopt;
    if (maxCom && n > *maxCom) *maxCom = n;
    if (n == 0) return QStringLiteral("0");
    return QStringLiteral("ttyS%1").arg(n - 1);
}

}  // namespace

QStringList ParsePortList(const QString& value, int* maxCom) {
    QStringList ports;
    for (const QString& token : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The cap counts only ports kept, so skipped or duplicate tokens do not use it up.
        if (ports.size() >= kMaxPortListEntries) break;
        if (token.size() > kMaxPortNameLength) continue;
        const auto port = PortFromToken(token.trimmed(), maxCom);
        // Splitting is on blanks only, so a token of tabs alone trims to empty and is dropped.
        // Duplicates are found with SamePort: "1" after "ttyS0" maps to the same port and is
        // skipped.
        if (port && !port->isEmpty() && !ContainsPort(ports, *port)) ports << *port;
    }
    return ports;
}

QString PortListText(const QStringList& ports) {
    QString text;
    // Every entry gets a trailing blank; an empty list gives an empty string.
    for (const QString& p : ports) text += p + QLatin1Char(' ');
    return text;
}

std::optional<QString> ParseLastPort(const QString& value) {
    const QString token = value.trimmed();
    if (token.isEmpty() || token.size() > kMaxPortNameLength) return std::nullopt;
    bool isNumber = false;
    const int n = token.toInt(&isNumber, 10);
    if (isNumber) {
        // Unlike a port list, 0 is refused here, since LastCOM names one port; "1" gives "ttyS0".
        if (n <= 0 || n >= kMaxComNumber) return std::nullopt;
        return QStringLiteral("ttyS%1").arg(n - 1);
    }
    return token;
}

bool SamePort(const QString& a, const QString& b) {
    // "0" is not a port, so it matches only itself. Other names are compared by their PortPath
    // results, so a name and a path that resolve to the same device count as one port.
    if (a == QLatin1String("0") || b == QLatin1String("0")) return a == b;
    return qd::TSerialChannel::PortPath(a.toStdString()) == qd::TSerialChannel::PortPath(b.toStdString());
}

bool ContainsPort(const QStringList& ports, const QString& port) {
    for (const QString& p : ports)
        if (SamePort(p, port)) return true;
    return false;
}

std::vector<TComCandidate> ComPortCandidates(const QStringList& systemPorts, const QStringList& include,
                                             const QStringList& exclude) {
    std::vector<TComCandidate> out;
    const bool all = include.contains(QStringLiteral("0"));
    auto listed = [&out](const QString& p) {
        for (const auto& c : out)
            if (SamePort(c.name, p)) return true;
        return false;
    };
    for (const QString& p : systemPorts) {
        const bool included = ContainsPort(include, p);
        // An included port is listed even when it is also excluded; the exclude list only filters
        // ports that come in through "0".
        if (included || (all && !ContainsPort(exclude, p))) {
            if (!listed(p)) out.push_back({p, included});
        }
    }
    // A second pass appends the included ports the system did not report, after the system's ones.
    // The listed check also drops an include entry repeated in the list.
    for (const QString& p : include) {
        if (p == QLatin1String("0") || listed(p)) continue;
        out.push_back({p, true});
    }
    return out;
}

QString PortRefusalHint(int status, const QString& reason) {
    // A refusal is recognised either by the errno value or by the reason text, in English or in
    // the Russian system message.
    const bool denied = status == EACCES || status == EPERM ||
                        reason.contains(QLatin1String("Permission denied"), Qt::CaseInsensitive) ||
                        reason.contains(QStringLiteral("Отказано в доступе"), Qt::CaseInsensitive);
    if (!denied) return reason;
    const QString advice = QString::fromUtf8(kDialoutAdvice);
    return reason.isEmpty() ? advice : reason + QLatin1Char('\n') + advice;
}

}  // namespace app
