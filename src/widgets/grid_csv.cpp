/*
 * Converts between CSV text and a TStringGrid's rows. CsvQuote and CsvLine build one line per grid
 * row for GridToCsv, and ParseCsv is a character-by-character state machine whose records
 * GridFromCsv spreads over the grid's columns. CsvColumns gives both directions the same column
 * list, so a file written with visibleColumnsOnly reads back into the same columns while the shown
 * columns stay the same. SaveGridCsv and LoadGridCsv wrap these with UTF-8 encoding, the atomic
 * write and removal of a leading byte-order mark.
 */
#include "widgets/grid_csv.h"

#include "base/atomic_file.h"
#include "widgets/string_grid.h"

#include <QFile>
#include <QStringDecoder>

#include <string>
#include <string_view>

namespace widgets {

QString CsvQuote(const QString& field) {
    const bool quote = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                       field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')) ||
                       field.startsWith(QLatin1Char(' ')) || field.endsWith(QLatin1Char(' '));
    // Plain fields pass through unchanged, so an empty field is written as nothing between two
    // commas.
    if (!quote) return field;
    QString out = field;
    // Example: a"b becomes "a""b" and a field ending in a space, such as "x ", is written as "x "
    // inside quotes.
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Example: {"a", "b,c"} gives a,"b,c", and an empty list gives an empty string.
QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& f : fields) quoted.append(CsvQuote(f));
    return quoted.join(QLatin1Char(','));
}

std::optional<std::vector<QStringList>> ParseCsv(const QString& text, QString* error) {
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;  // inside a quoted field
    bool inRecord = false;  // something of the current record has been read
    // line counts every LF read, including those inside quoted fields, so quoteLine names the
    // physical line where an unclosed quote opened.
    int line = 1, quoteLine = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                // A doubled quote inside a quoted field stands for one literal quote, so "a""b"
                // yields a"b. Any other quote closes the field. Text after the closing quote and
                // before the next comma is appended as plain text, because the field is no longer
                // empty.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += ch;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Inside quotes, CR and LF are both kept in the field. Only LF advances the line
                // counter.
                if (ch == QLatin1Char('\n')) ++line;
                field += ch;
            }
            continue;
        }
        // A quote opens a quoted field only at the start of a field, so in ab"c the quote is an
        // ordinary character.
        if (ch == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            quoteLine = line;
            inRecord = true;
        } else if (ch == QLatin1Char(',')) {
            record.append(field);
            field.clear();
            inRecord = true;
        } else if (ch == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
            continue;  // the LF ends the record
        } else if (ch == QLatin1Char('\n')) {
            record.append(field);
            records.push_back(record);
            record.clear();
            field.clear();
            // Resetting inRecord means a final LF adds no empty record. A blank line in the middle
            // still yields a record with one empty field.
            inRecord = false;
            ++line;
        } else {
            field += ch;
            inRecord = true;
        }
    }
    // An unclosed quote throws away everything parsed so far, so callers leave their grid
    // untouched.
    if (quoted) {
        if (error) *error = QStringLiteral("line %1: a quoted field is not closed").arg(quoteLine);
        return std::nullopt;
    }
    // This flushes a last line that has no LF. "a,b" and "a,b\n" each give one record {"a","b"},
    // and empty text gives no records.
    if (inRecord) {
        record.append(field);
        records.push_back(record);
    }
    return records;
}

namespace {

// The indices come out in ascending order. With visibleOnly, the k-th CSV field belongs to the
// k-th shown column.
QList<int> CsvColumns(const TStringGrid& grid, bool visibleOnly) {
    QList<int> cols;
    for (int c = 0; c < grid.ColCount(); ++c)
        if (!visibleOnly || grid.IsColShown(c)) cols.append(c);
    return cols;
}

}  // namespace

QString GridToCsv(const TStringGrid& grid, const TCsvOptions& options) {
    const QList<int> cols = CsvColumns(grid, options.visibleColumnsOnly);
    QString out;
    QStringList fields;
    // With header, the fixed (title) rows are written first; without it, output starts at the
    // first data row. Every row ends in LF, so a grid with no rows gives an empty string.
    for (int r = options.header ? 0 : grid.FixedRows(); r < grid.RowCount(); ++r) {
        fields.clear();
        for (int c : cols) fields.append(grid.Cell(c, r));
        out += CsvLine(fields);
        out += QLatin1Char('\n');
    }
    return out;
}

bool GridFromCsv(TStringGrid& grid, const QString& text, const TCsvOptions& options, QString* error) {
    auto records = ParseCsv(text, error);
    if (!records) return false;
    const QList<int> cols = CsvColumns(grid, options.visibleColumnsOnly);
    std::vector<QStringList> rows;
    rows.reserve(records->size());
    for (size_t i = options.header ? 1 : 0; i < records->size(); ++i) {
        const QStringList& fields = (*records)[i];
        // The cells list is sized to every column, so skipped columns get empty strings. Example:
        // with chosen columns {0,2} of 3, the record {"x","y","z"} gives {"x","","y"} and "z" is
        // ignored.
        QStringList cells(grid.ColCount());
        for (int k = 0; k < cols.size() && k < fields.size(); ++k) cells[cols[k]] = fields[k];
        rows.push_back(std::move(cells));
    }
    // The grid is touched only after parsing has succeeded.
    grid.ClearRows();
    grid.AppendRows(rows);
    return true;
}

bool SaveGridCsv(const TStringGrid& grid, const QString& path, const TCsvOptions& options,
                 QString* error) {
    // QFile::encodeName turns the path into the local 8-bit file name that the std::string API
    // takes. When the write fails, the text left in why is passed on as *error.
    const QByteArray bytes = GridToCsv(grid, options).toUtf8();
    std::string why;
    if (qd::WriteFileAtomically(QFile::encodeName(path).toStdString(),
                                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                why))
        return true;
    if (error) *error = QString::fromStdString(why);
    return false;
}

bool LoadGridCsv(TStringGrid& grid, const QString& path, const TCsvOptions& options, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(bytes);
    // Invalid UTF-8 fails the whole load instead of filling cells with replacement characters.
    if (decode.hasError()) {
        if (error) *error = QStringLiteral("%1: not UTF-8 text").arg(path);
        return false;
    }
    // A leading U+FEFF byte-order mark is removed so the first field does not start with it.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return GridFromCsv(grid, text, options, error);
}

}  // namespace widgets
