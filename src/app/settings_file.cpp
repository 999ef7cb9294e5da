#include "app/settings_file.h"

#include <QFile>
#include <QSaveFile>

namespace app {

bool ReadTextFile(const QString& path, QString& text, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        return false;
    }
    text = QString::fromUtf8(bytes);
    return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

QStringList SplitLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

std::optional<int> ParseInt(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

bool TSettingsFile::Load(const QString& path, QString* error) {
    QString text;
    if (!ReadTextFile(path, text, error)) return false;
    Parse(text);
    return true;
}

void TSettingsFile::Parse(const QString& text) {
    entries_.clear();
    for (const QString& line : SplitLines(text)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty() || Contains(key)) continue;
        entries_.emplace_back(key, line.mid(eq + 1));
    }
}

QString TSettingsFile::Text() const {
    QString out;
    for (const auto& [key, value] : entries_) out += key + QLatin1Char('=') + value + QLatin1Char('\n');
    return out;
}

bool TSettingsFile::Save(const QString& path, QString* error) const {
    return WriteFileAtomically(path, Text().toUtf8(), error);
}

std::optional<QString> TSettingsFile::Value(const QString& key) const {
    for (const auto& [k, v] : entries_)
        if (k.compare(key, Qt::CaseInsensitive) == 0) return v;
    return std::nullopt;
}

void TSettingsFile::Set(const QString& key, const QString& value) {
    for (auto& [k, v] : entries_)
        if (k.compare(key, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    entries_.emplace_back(key, value);
}

QStringList TSettingsFile::Keys() const {
    QStringList keys;
    for (const auto& entry : entries_) keys << entry.first;
    return keys;
}

}  // namespace app
