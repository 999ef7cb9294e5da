/*
 * Reads and writes the key table in two file formats. One is a comma text file that starts with
 * kKeyTextFileHeader and holds one row per line from the code column on. The other is a semicolon
 * personnel file in CP1251, with byte-reversed codes and dotted dates. Both parsers build a
 * separate table, recompute the number from each code, count unreadable lines through NoteBadLine,
 * and replace the target table unless no row loaded and some line was bad. SaveKeyFile and
 * LoadKeyFile choose the format and go through the whole-file read and write helpers.
 */
#include "keys/key_files.h"

#include <algorithm>
#include <array>
#include <vector>

#include "keys/cp1251.h"
#include "keys/file_io.h"
#include "keys/key_codes.h"

namespace qd {

namespace {

std::string NotAKeyFile(const std::string& fileName) {
    std::string text = "Файл \"";
    text += fileName;
    text += "\" не является файлом ключей";
    return text;
}

constexpr const char* kEol = "\r\n";

// Lines split at CR LF, LF or CR; a final line break adds no empty line.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    // "a\r\nb" gives "a" and "b", while "a\n\nb" gives "a", "", "b"; a CR LF pair counts as one
    // break and a lone CR or LF as one each.
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        fn(text.substr(pos, end - pos));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        pos = end + 1;
    }
}

// An upper bound of the rows a file can give, to size the table once.
std::size_t LineCountHint(std::string_view text) {
    const auto lf = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Counts LF breaks, or CR breaks when there is no LF, plus one for a last line without a
    // break.
    return lf > 0 ? lf + 1 : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')) + 1;
}

// Any byte up to the space counts as blank, control characters included. The unsigned cast keeps
// bytes from 0x80 up, as in UTF-8 or CP1251 text, from counting.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Lines that carry no key: blank, or a comment starting with ";" (the header
// line included).
bool IsSkippedLine(std::string_view line) {
    const std::string_view t = TrimBlanks(line);
    return t.empty() || t[0] == ';';
}

// The comma rules of the text file: fields are separated by a comma or by
// unquoted blanks, blanks around fields are ignored, a field in double
// quotes may hold blanks and commas and "" inside it stands for one quote.
// A delimiter at the very end gives one more empty field. Fills fields[0..n)
// (reusing their storage) and returns n.
std::size_t SplitCommaText(std::string_view s, std::vector<std::string>& fields) {
    // next() reuses the strings left in fields from earlier lines, so only the first count entries
    // of fields hold this line.
    std::size_t count = 0;
    auto next = [&]() -> std::string& {
        if (count == fields.size()) fields.emplace_back();
        std::string& f = fields[count++];
        f.clear();
        return f;
    };
    const std::size_t n = s.size();
    std::size_t i = 0;
    bool notFirst = false;
    while (i < n) {
        // Example: " a , \"b,c\" ," gives "a", "b,c" and a final empty field. ",," gives three
        // empty fields, because a comma in first place or right after another comma opens an empty
        // unquoted field.
        if (notFirst && s[i] == ',') ++i;
        while (i < n && IsBlank(s[i])) ++i;
        if (i < n) {
            std::string& f = next();
            if (s[i] == '"') {
                std::size_t j = i + 1;
                while (j < n) {
                    if (s[j] == '"') {
                        if (j + 1 < n && s[j + 1] == '"') {
                            f += '"';
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    f += s[j++];
                }
                i = j < n ? j + 1 : n;  // past the closing quote; an open quote runs to the end
            } else {
                std::size_t j = i;
                while (j < n && !IsBlank(s[j]) && s[j] != ',') ++j;
                f.assign(s.substr(i, j - i));
                i = j;
            }
        } else if (notFirst) {
            // Only blanks followed the delimiter, so it still yields one empty field.
            next();
        }
        while (i < n && IsBlank(s[i])) ++i;
        notFirst = true;
    }
    return count;
}

// An empty field needs no quotes; between commas it reads back as an empty field.
bool NeedsQuotes(std::string_view field) {
    for (char c : field)
        if (IsBlank(c) || c == '"' || c == ',' || c == 0x7F) return true;
    return false;
}

// A field needing quotes is wrapped and its quotes doubled: say "hi" becomes "say ""hi""".
void AppendField(std::string& out, std::string_view field) {
    if (!NeedsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

// ---- Text file ------------------------------------------------------------------

std::string KeyTextFileContent(const TKeyTable& table) {
    std::string out;
    // The capacity is only an estimate.
    out.reserve(64 + table.RowCount() * 110);
    out += kKeyTextFileHeader;
    out += kEol;
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
        // Only the columns from the code on are written; the earlier columns are refilled when the
        // file is read.
        for (int c = kcol::Code; c < kKeyColumnCount; ++c) {
            if (c != kcol::Code) out += ',';
            AppendField(out, table.Cell(r, c));
        }
        out += kEol;
    }
    return out;
}

TKeyFileLoad ParseKeyTextFile(std::string_view content, const std::string& fileName,
                              TKeyTable& table) {
    TKeyFileLoad result;
    if (content.empty()) {
        result.status = TKeyFileLoad::Status::NoLines;
        return result;
    }
    std::size_t firstEnd = 0;
    while (firstEnd < content.size() && content[firstEnd] != '\r' && content[firstEnd] != '\n')
        ++firstEnd;
    // The first line, without its line break, must equal the header exactly, or nothing is loaded
    // and the table is kept.
    if (content.substr(0, firstEnd) != kKeyTextFileHeader) {
        result.error = NotAKeyFile(fileName);
        return result;
    }

    TKeyTable loaded;
    loaded.Reserve(LineCountHint(content));
    std::vector<std::string> fields;
    std::array<std::string_view, kKeyColumnCount> cells;
    std::string withLead, number;
    std::size_t lineNumber = 0;
    ForEachLine(content, [&](std::string_view line) {
        ++lineNumber;
        if (IsSkippedLine(line)) return;
        // The three leading empty fields land in cols 0-2.
        withLead.assign(",,,");
        withLead.append(line);
        const std::size_t n = SplitCommaText(withLead, fields);
        // More than 11 entries: the code and at least 8 further cells.
        const auto code = n > 11 ? ParseKeyCode(fields[kcol::Code]) : std::nullopt;
        if (!code) {
            result.NoteBadLine(lineNumber, line);
            return;
        }
        // Fields beyond the column count are dropped; a row with fewer fields is appended with
        // only those cells.
        const std::size_t used = std::min<std::size_t>(n, kKeyColumnCount);
        for (std::size_t c = 0; c < used; ++c) cells[c] = fields[c];
        // The file's number text is replaced by the number worked out from the code.
        number = KeyNumberFromCode(*code);  // the number refresh, done while the row is built
        cells[kcol::Number] = number;
        loaded.AppendRow(std::span<const std::string_view>(cells.data(), used));
    });
    // A file in which every key line failed is reported as not a key file, and the table stays as
    // it was.
    if (loaded.RowCount() == 0 && result.badLines > 0) {
        result.error = NotAKeyFile(fileName);
        return result;
    }
    loaded.ShrinkToFit();
    result.rows = loaded.RowCount();
    table.ReplaceRows(std::move(loaded));
    result.status = TKeyFileLoad::Status::Loaded;
    return result;
}

// ---- Personnel database file --------------------------------------------------

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "DD-MM-YYYY HH:MM" -> "DD.MM.YYYY"; "DD-MM-YY ..." -> "DD.MM.20YY".
std::string PersonnelDate(std::string_view cell) {
    // "05-03-24 13:00" gives "05.03.2024" (two-digit year, widened); "05-03-2024 13:00" gives
    // "05.03.2024" from its first ten characters.
    const bool twoDigitYear = cell.size() >= 8 && IsDigit(cell[6]) && IsDigit(cell[7]) &&
                              (cell.size() == 8 || !IsDigit(cell[8]));
    std::string out = twoDigitYear ? std::string(cell.substr(0, 6)) + "20" + std::string(cell.substr(6, 2))
                                   : std::string(cell.substr(0, 10));
    for (char& c : out)
        if (c == '-') c = '.';
    return out;
}

// "DD.MM.YYYY" -> "DD-MM-YY 00:00"; a blank field gives the default.
std::string CellFromPersonnelDate(std::string_view field, const char* fallback) {
    // "05.03.2024" gives "05-03-24 00:00": the year is cut to two digits and the time is always
    // midnight.
    const std::string_view t = TrimBlanks(field);
    if (t.empty()) return std::string(fallback) + " 00:00";
    std::string out(t.substr(0, 6));
    if (t.size() > 8) out += t.substr(8, 2);
    for (char& c : out)
        if (c == '.') c = '-';
    return out + " 00:00";
}

// The lines of the file that name it, head its columns or count its users
// (the database writes one set per page).
bool IsPersonnelCaption(std::string_view firstField) {
    // These lines fail the code parse but are not counted as bad lines.
    const std::string_view t = TrimBlanks(firstField);
    return t.starts_with("Жетоны") || t == "Код DS" || t.starts_with("Всего пользователей") ||
           t.starts_with("стр.");
}

}  // namespace

bool PersonnelFileContent(const TKeyTable& table, TDateTime today, std::string& content,
                          std::string& error) {
    std::string text;
    text.reserve(128 + table.RowCount() * 48);
    // The ";;;;" fills these lines out to the five fields of a data line.
    text += "Жетоны" + FormatDateTime("dd.mm.yyyy", today) + ";;;;" + kEol;
    text += kEol;
    text += std::string("Код DS;Пользователь;Началодействия;Конецдействия") + kEol;
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
        const std::string_view codeCell = table.Cell(r, kcol::Code);
        const auto code = ParseKeyCode(codeCell);
        // The first code that fails to parse stops the whole write, so the output is not set. The
        // message quotes at most 40 characters of the cell.
        if (!code) {
            error = "Файл не записан: в строке " + std::to_string(r + 1) +
                    " код ключа не шестнадцатеричный (\"" +
                    std::string(codeCell.substr(0, 40)) + "\")";
            return false;
        }
        // The file holds the code with its eight bytes reversed; ParsePersonnelFile reverses them
        // back.
        text += Int64ToHex16(SwapBytes64(*code));
        text += ";;";
        text += PersonnelDate(table.Cell(r, kcol::ValidFrom));
        text += ';';
        text += PersonnelDate(table.Cell(r, kcol::ValidTo));
        text += kEol;
    }
    text += "Всего пользователей: " + std::to_string(table.RowCount()) + ";;;;" + kEol;
    text += kEol;
    text += std::string("стр. 1 из 1;;;;") + kEol;
    // The text is built in UTF-8 and converted to CP1251 only at the end.
    content = Utf8ToCp1251(text);
    return true;
}

TKeyFileLoad ParsePersonnelFile(std::string_view bytes, TKeyTable& table, const std::string& fileName) {
    TKeyFileLoad result;
    if (bytes.empty()) {
        result.status = TKeyFileLoad::Status::NoLines;
        return result;
    }
    // The bytes are decoded from CP1251 first, so the caption tests compare UTF-8 text.
    const std::string text = Cp1251ToUtf8(bytes);
    TKeyTable loaded;
    loaded.Reserve(LineCountHint(text));
    std::array<std::string_view, 4> f;
    std::size_t lineNumber = 0;
    ForEachLine(text, [&](std::string_view line) {
        ++lineNumber;
        if (IsSkippedLine(line)) return;
        std::size_t n = 0, pos = 0;
        // At most four fields are cut at semicolons; anything after the fourth separator is
        // ignored. For example, "A;;01.01.2024;31.12.2024" gives n = 4.
        while (n < f.size()) {
            const std::size_t semi = line.find(';', pos);
            f[n++] = line.substr(pos, semi == std::string_view::npos ? std::string_view::npos
                                                                     : semi - pos);
            if (semi == std::string_view::npos) break;
            pos = semi + 1;
        }
        const auto code = n < 4 ? std::nullopt : ParseKeyCode(f[0]);
        if (!code) {
            // The page lines (title, column heads, user count, page number) are skipped quietly;
            // other lines without a code are counted as bad.
            if (n < 4 || !IsPersonnelCaption(f[0])) result.NoteBadLine(lineNumber, line);
            return;
        }
        TKeyRow row;
        // The stored code is reversed back, and the number comes from that reversed value.
        row[kcol::Code] = Int64ToHex16(SwapBytes64(*code));
        row[kcol::Number] = KeyNumberFromCode(SwapBytes64(*code));
        // A blank date cell takes these defaults, with time 00:00.
        row[kcol::ValidFrom] = CellFromPersonnelDate(f[2], "01-01-10");
        row[kcol::ValidTo] = CellFromPersonnelDate(f[3], "31-12-50");
        // Fixed cell texts for the columns from Rights1 to Options, in column order.
        static constexpr const char* kDefaults[] = {"0",  "0",   "1",   "1", "+0",
                                                    "+0", "255", "255", "0"};
        for (int c = kcol::Rights1; c <= kcol::Options; ++c) row[c] = kDefaults[c - kcol::Rights1];
        loaded.AppendRow(row);
    });
    if (loaded.RowCount() == 0 && result.badLines > 0) {
        result.error = NotAKeyFile(fileName);
        return result;
    }
    loaded.ShrinkToFit();
    result.rows = loaded.RowCount();
    table.ReplaceRows(std::move(loaded));
    result.status = TKeyFileLoad::Status::Loaded;
    return result;
}

// ---- Files on disk ----------------------------------------------------------------

bool SaveKeyFile(const TKeyTable& table, TKeyFileFormat format, const std::string& path,
                 std::string& error) {
    std::string content;
    if (format == TKeyFileFormat::Text) {
        content = KeyTextFileContent(table);
    } else if (!PersonnelFileContent(table, NowDateTime(), content, error)) {
        return false;
    }
    return WriteFileAtomically(path, content, error);
}

TKeyFileLoad LoadKeyFile(TKeyFileFormat format, const std::string& path, TKeyTable& table) {
    TKeyFileLoad result;
    std::string content;
    // If the file cannot be read, the result keeps its default status, carries the read error, and
    // leaves the table unchanged.
    if (!ReadWholeFile(path, content, result.error)) return result;
    return format == TKeyFileFormat::Text ? ParseKeyTextFile(content, path, table)
                                          : ParsePersonnelFile(content, table, path);
}

}  // namespace qd
