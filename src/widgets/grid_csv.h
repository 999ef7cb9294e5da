// Comma-separated values for string grids: quoting, parsing, and reading and
// writing a grid's rows (the found-controllers list is such a file).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace widgets {

class TStringGrid;

// A field is quoted when it holds a comma, a double quote, a line break or
// leading/trailing spaces; quotes inside are doubled.
QString CsvQuote(const QString& field);
QString CsvLine(const QStringList& fields);  // without the line break

// Parses CSV text (LF or CRLF lines, quoted fields may hold line breaks). A final
// line break does not start another record. Returns nothing and sets *error when
// a quoted field is not closed.
std::optional<std::vector<QStringList>> ParseCsv(const QString& text, QString* error = nullptr);

struct TCsvOptions {
    bool header = false;  // write: the fixed rows first; read: skip the first record
    bool visibleColumnsOnly = true;  // only columns that are shown (not hidden, width above 0)
};

QString GridToCsv(const TStringGrid& grid, const TCsvOptions& options);
// Replaces the data rows with the records of text; fields go to the chosen columns in
// order, missing fields leave cells empty, surplus fields are ignored. On a parse error
// the grid is left as it was and false is returned with the reason in *error.
bool GridFromCsv(TStringGrid& grid, const QString& text, const TCsvOptions& options,
                 QString* error = nullptr);

// The same through a UTF-8 file; writing is atomic (the old file stays until the new one is complete).
bool SaveGridCsv(const TStringGrid& grid, const QString& path, const TCsvOptions& options,
                 QString* error = nullptr);
bool LoadGridCsv(TStringGrid& grid, const QString& path, const TCsvOptions& options,
                 QString* error = nullptr);

}  // namespace widgets
