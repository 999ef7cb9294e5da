// Key list files: the program's own text file (every cell of every key) and
// the semicolon-separated exchange file of the personnel database
// ("Zelvar Manager": codes and validity dates, Windows-1251 on disk).
//
// Loading replaces the whole key table; a load that fails leaves the table
// as it was. A loaded row holds exactly the cells of its line: cells the
// line does not reach are empty, never left over from the old table.
// Files are written atomically.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "keys/key_table.h"
#include "protocol/qd_data.h"

namespace qd {

inline constexpr std::string_view kKeyTextFileHeader = ";QDx_KEYS_v1";

enum class TKeyFileFormat {
    Text,       // ";QDx_KEYS_v1", cols 3-25 comma-separated
    Personnel,  // "Жетоны..." semicolon-separated, Windows-1251
};

struct TKeyFileLoad {
    enum class Status {
        Loaded,   // the table was replaced (possibly by an empty one)
        NoLines,  // the file holds no lines: the table is unchanged
        Failed,   // unreadable or not a key file: the table is unchanged, see error
    };
    Status status = Status::Failed;
    std::string error;
    std::size_t rows = 0;  // rows loaded
    // Lines that carry something but do not fit the format: not taken by
    // the load (the keys page passes over them, a converter refuses the
    // file). The first one is kept, numbered from 1.
    std::size_t badLines = 0;
    std::size_t firstBadLine = 0;
    std::string firstBadText;

    void NoteBadLine(std::size_t lineNumber, std::string_view text) {
        if (badLines++ == 0) {
            firstBadLine = lineNumber;
            firstBadText = std::string(text.substr(0, 200));
        }
    }
};

// ---- Text file ------------------------------------------------------------------

// The whole file: header line, then one line per row, CR LF after each.
std::string KeyTextFileContent(const TKeyTable& table);

// Reads file content. `fileName` is the name used in the refusal message
// "Файл \"%s\" не является файлом ключей".
TKeyFileLoad ParseKeyTextFile(std::string_view content, const std::string& fileName,
                              TKeyTable& table);

// ---- Personnel database file --------------------------------------------------

// The file bytes (Windows-1251). `today` fills the title line. Fails, naming
// the row, when a code cell is not hexadecimal; nothing is produced then.
bool PersonnelFileContent(const TKeyTable& table, TDateTime today, std::string& content,
                          std::string& error);

// Both parsers refuse (Failed) a file that holds lines but not one key: a
// file of another kind never empties the list.
TKeyFileLoad ParsePersonnelFile(std::string_view bytes, TKeyTable& table,
                                const std::string& fileName = {});

// ---- Files on disk ----------------------------------------------------------------

bool SaveKeyFile(const TKeyTable& table, TKeyFileFormat format, const std::string& path,
                 std::string& error);
TKeyFileLoad LoadKeyFile(TKeyFileFormat format, const std::string& path, TKeyTable& table);

}  // namespace qd
