// Key list text files, personnel-database files, the code page and the
// atomic writes beneath them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "keys/cp1251.h"
#include "keys/file_io.h"
#include "keys/key_files.h"
#include "protocol/qd_data.h"

using namespace qd;
namespace fs = std::filesystem;

namespace {

// Fills the first fifteen columns with fixed dates and numbers and then puts the code in its
// column. Columns 0 to 2 and everything after column 14 stay empty, which is why a text save of
// this row ends in a run of empty fields.
TKeyRow ClassicRow(const std::string& code) {
    TKeyRow row;
    const char* cells[] = {"", "", "", "", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1",
                           "1", "+0", "+0", "255", "255", "0"};
    for (int c = 0; c < 15; ++c) row[c] = cells[c];
    row[kcol::Code] = code;
    return row;
}

// Parses the content as if it had been read from keys.txt and checks the status, printing the
// parser's error text on a mismatch. It returns that text so callers can compare the exact
// message.
std::string Load(TKeyTable& table, std::string_view content, TKeyFileLoad::Status expect) {
    const TKeyFileLoad r = ParseKeyTextFile(content, "keys.txt", table);
    EXPECT_EQ(r.status, expect) << r.error;
    return r.error;
}

// Gives each test its own empty folder under the system temporary directory. The folder name joins
// the process id and the test name, so parallel test processes and different tests do not share
// files.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zp_keys_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing the folder first clears anything left there by an earlier run of the same test.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // Reads in binary mode so that CR LF pairs reach the comparison unchanged.
    std::string Slurp(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Tests compare the number of entries to check that saves leave no temporary files behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }
    fs::path dir_;
};

}  // namespace

// ---- Text file ------------------------------------------------------------------

TEST(KeyTextFile, WritesTheExampleLineAndQuotesWhatNeedsIt) {
    TKeyTable table;
    table.AppendRow(ClassicRow("4E03001234567803"));
    // This row has the shape of a QD2.43 row: a single blank in every column except the two
    // functions and the two time zones. The saved line therefore shows quoted blanks around those
    // four numbers.
    TKeyRow qd243;
    qd243[kcol::Code] = "0102030405060708";
    // g++ 12 at -O3 reports a false -Wrestrict inside std::string's inlined copy here
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    for (int c = kcol::ValidFrom; c < kKeyColumnCount; ++c) qd243[c] = " ";
#pragma GCC diagnostic pop
    qd243[kcol::Func1] = "1";
    qd243[kcol::Func2] = "2";
    qd243[kcol::TimeZone1] = "3";
    qd243[kcol::TimeZone2] = "4";
    table.AppendRow(qd243);
    // Cells with a comma, quotes or a tab exercise the quoting rules.
    TKeyRow odd;
    odd[kcol::Code] = "AB";
    odd[kcol::ValidFrom] = "a,b";
    odd[kcol::ValidTo] = "say \"hi\"";
    odd[kcol::Rights1] = "tab\there";
    table.AppendRow(odd);

    // After the header, each row is written from the code through the last column, 23 fields,
    // ending in CR LF; the number column and the two before it are not written. A cell holding a
    // blank, comma, quote or tab is quoted with inner quotes doubled, while empty cells and plain
    // digits stay bare, so both dates are quoted.
    EXPECT_EQ(KeyTextFileContent(table),
              ";QDx_KEYS_v1\r\n"
              "4E03001234567803,\"01-01-2010 00:00\",\"31-12-2099 23:59\",0,0,1,1,+0,+0,255,255,0,"
              ",,,,,,,,,,\r\n"
              "0102030405060708,\" \",\" \",\" \",\" \",1,2,\" \",\" \",\" \",\" \",\" \",\" \",\" \","
              "\" \",\" \",\" \",\" \",\" \",\" \",\" \",3,4\r\n"
              "AB,\"a,b\",\"say \"\"hi\"\"\",\"tab\there\",,,,,,,,,,,,,,,,,,,\r\n");
}

TEST(KeyTextFile, SavedTableLoadsBackCellForCell) {
    TKeyTable table;
    table.AppendRow(ClassicRow("4E03001234567803"));
    TKeyRow odd;
    odd[kcol::Code] = "AB";
    // A comma, blanks and quotes in one cell, and a lone blank in Rights, must survive the save
    // and load.
    odd[kcol::ValidFrom] = "a, \"b\" c";
    odd[kcol::Rights] = " ";
    odd[kcol::TimeZone2] = "last";
    table.AppendRow(odd);

    TKeyTable loaded;
    // The loader recomputes the number column from the code. For 4E03001234567803 the expected
    // 0012345678 is characters 5 to 14 of the code, and the short code AB gives ten zeros.
    Load(loaded, KeyTextFileContent(table), TKeyFileLoad::Status::Loaded);
    ASSERT_EQ(loaded.RowCount(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        TKeyRow expected = table.Row(r);
        expected[kcol::Number] = r == 0 ? "0012345678" : "0000000000";  // numbers refreshed
        EXPECT_EQ(loaded.Row(r), expected) << r;
    }
}

TEST(KeyTextFile, ReaderSplitsSkipsAndClearsAsTheFormatSays) {
    TKeyTable table;
    table.AppendRow(ClassicRow("FFFF"));  // replaced by the load
    const std::string content =
        ";QDx_KEYS_v1\n"
        "  ; a comment line\r\n"
        "\t \r\n"
        "1,a,b,c,d,e,f,g\r\n"                    // eight fields: skipped
        "2,a,b,c,d,e,f,g,h\r"                    // nine fields: cols 3-11, the rest empty
        "ZZ,a,b,c,d,e,f,g,h,i\r\n"               // not a hexadecimal code: skipped
        " 3 \"x, y\"  z , ,\"q\"\"q\",f,g,h,i\n"  // blanks separate fields too
        "4,,,,,,,,,,,,,,,,,,,,,,,extra,more";     // fields beyond the 26 columns are ignored
    const TKeyFileLoad r = ParseKeyTextFile(content, "keys.txt", table);
    ASSERT_EQ(r.status, TKeyFileLoad::Status::Loaded);
    // Three rows survive: the nine-field line, the blank-separated line and the long line.
    ASSERT_EQ(table.RowCount(), 3u);
    // The lines passed over are counted for those who refuse such a file.
    EXPECT_EQ(r.badLines, 2u);
    // Lines count from 1 at the header, so the comment and whitespace-only lines are 2 and 3, and
    // neither adds to badLines. The kept text has no line end.
    EXPECT_EQ(r.firstBadLine, 4u);
    EXPECT_EQ(r.firstBadText, "1,a,b,c,d,e,f,g");

    // The nine fields of line "2,...,h" fill columns 3 to 11, and the number column becomes ten
    // zeros.
    const std::vector<std::string> row0 = {"", "", "0000000000", "2", "a", "b", "c", "d",
                                           "e", "f", "g", "h"};
    for (int c = 0; c < kKeyColumnCount; ++c)
        EXPECT_EQ(table.Cell(0, c), c < 12 ? row0[c] : "") << c;
    // A quoted "x, y" keeps its comma and blank, z ends at the blanks after it, a comma with only
    // blanks before the next comma yields one empty field, and "q""q" becomes q"q.
    const std::vector<std::string> row1 = {"3", "x, y", "z", "", "q\"q", "f", "g", "h", "i"};
    for (int c = 0; c < 9; ++c) EXPECT_EQ(table.Cell(1, 3 + c), row1[c]) << c;
    // The extra fields do not spill into the last column.
    EXPECT_EQ(table.Cell(2, kcol::Code), "4");
    EXPECT_EQ(table.Cell(2, kcol::TimeZone2), "");
}

TEST(KeyTextFile, WrongHeaderOrNoLinesLeaveTheTableAlone) {
    TKeyTable table;
    table.AppendRow(ClassicRow("4E03001234567803"));
    int notices = 0;
    table.SetObserver([&](const TKeyTableChange&) { ++notices; });

    // The header must match exactly, so lowercase is refused. The error quotes the file name given
    // to the parser.
    EXPECT_EQ(Load(table, ";qdx_keys_v1\r\n0102,a,b,c,d,e,f,g,h\r\n", TKeyFileLoad::Status::Failed),
              "Файл \"keys.txt\" не является файлом ключей");
    // A header preceded by a blank or by an empty line is refused as well.
    Load(table, " ;QDx_KEYS_v1\r\n", TKeyFileLoad::Status::Failed);
    Load(table, "\r\n;QDx_KEYS_v1\r\n", TKeyFileLoad::Status::Failed);
    // Empty content reports NoLines rather than Failed.
    Load(table, "", TKeyFileLoad::Status::NoLines);
    EXPECT_EQ(table.RowCount(), 1u);
    // None of the refused loads touched the table: one row remains and the observer saw no change.
    EXPECT_EQ(notices, 0);

    Load(table, ";QDx_KEYS_v1", TKeyFileLoad::Status::Loaded);  // header alone empties the table
    EXPECT_EQ(table.RowCount(), 0u);
    // The successful load reports to the observer once.
    EXPECT_EQ(notices, 1);
}

// ---- Personnel database file --------------------------------------------------

TEST(PersonnelFile, ExportIsTheManagersLayoutInWindows1251) {
    TKeyTable table;
    table.AppendRow(ClassicRow("4E03001234567803"));
    TKeyRow shortYear = ClassicRow("0807060504030201");
    // On export, two-digit years are widened (21 becomes 2021 and 50 becomes 2050) and the times
    // are dropped.
    shortYear[kcol::ValidFrom] = "01-02-21 00:00";
    shortYear[kcol::ValidTo] = "31-12-50 00:00";
    table.AppendRow(shortYear);

    std::string bytes, error;
    // Only the date of this time, 05.03.2024, appears, in the title line.
    ASSERT_TRUE(PersonnelFileContent(table, EncodeDateTime(2024, 3, 5, 14, 30), bytes, error));
    EXPECT_EQ(bytes.substr(0, 6), "\xC6\xE5\xF2\xEE\xED\xFB");  // "Жетоны" in Windows-1251
    // Fields are split by semicolons and lines by CR LF: title with date, blank line, header, one
    // line per key, total, blank line and page line. Each code is reversed by byte pairs, so
    // 4E03001234567803 becomes 037856341200034E, and the user field is left empty.
    EXPECT_EQ(Cp1251ToUtf8(bytes),
              "Жетоны05.03.2024;;;;\r\n"
              "\r\n"
              "Код DS;Пользователь;Началодействия;Конецдействия\r\n"
              "037856341200034E;;01.01.2010;31.12.2099\r\n"
              "0102030405060708;;01.02.2021;31.12.2050\r\n"
              "Всего пользователей: 2;;;;\r\n"
              "\r\n"
              "стр. 1 из 1;;;;\r\n");
}

TEST(PersonnelFile, ExportRefusesAnUnparsableCode) {
    TKeyTable table;
    table.AppendRow(ClassicRow("0102"));
    table.AppendRow(ClassicRow("ZZ"));
    // The preset content shows that a refused export leaves the output string as it was.
    std::string bytes = "untouched", error;
    EXPECT_FALSE(PersonnelFileContent(table, NowDateTime(), bytes, error));
    EXPECT_EQ(bytes, "untouched");
    // The error points at the second row, the one holding ZZ.
    EXPECT_NE(error.find("строке 2"), std::string::npos) << error;
}

TEST(PersonnelFile, ImportReversesCodesAndDefaultsTheRest) {
    const std::string text =
        "Жетоны05.03.2024;;;;\r\n\r\n"
        "Код DS;Пользователь;Началодействия;Конецдействия\r\n"
        "0102030405060708;;01.02.2021;\r\n"
        " 0A ;Иванов;;01.01.2030\r\n"
        "0B;;01.01.2030\r\n"                // three fields: skipped
        ";0C;;01.01.2030;\r\n"              // begins with ";": skipped
        "ZZ;;01.01.2030;01.01.2031\r\n"     // not hexadecimal: skipped
        "Всего пользователей: 2;;;;\r\n\r\nстр. 1 из 1;;;;\r\n";
    TKeyTable table;
    table.AppendRow(ClassicRow("FFFF"));
    // The text is converted to Windows-1251 first, the same encoding the export writes.
    const TKeyFileLoad r = ParsePersonnelFile(Utf8ToCp1251(text), table);
    ASSERT_EQ(r.status, TKeyFileLoad::Status::Loaded);
    ASSERT_EQ(table.RowCount(), 2u);
    // The title, header, total and page lines belong to the file; the two
    // skipped key lines do not fit it.
    EXPECT_EQ(r.badLines, 2u);
    EXPECT_EQ(r.firstBadLine, 6u);
    EXPECT_EQ(r.firstBadText, "0B;;01.01.2030");

    // Import reverses the byte pairs too: 0102030405060708 becomes 0807060504030201, whose number
    // is 0605040302. Dates take the two-digit-year form, an empty end date becomes 31-12-50 00:00,
    // and columns 6 to 14 take the same values as ClassicRow.
    const std::vector<std::string> row0 = {"", "", "0605040302", "0807060504030201",
                                           "01-02-21 00:00", "31-12-50 00:00", "0", "0", "1",
                                           "1", "+0", "+0", "255", "255", "0"};
    for (int c = 0; c < kKeyColumnCount; ++c)
        EXPECT_EQ(table.Cell(0, c), c < 15 ? row0[c] : "") << c;
    // The trimmed code 0A is padded to sixteen digits before reversal, so 000000000000000A turns
    // into 0A00000000000000. Its empty start date becomes 01-01-10 00:00.
    EXPECT_EQ(table.Cell(1, kcol::Code), "0A00000000000000");
    EXPECT_EQ(table.Cell(1, kcol::ValidFrom), "01-01-10 00:00");
    EXPECT_EQ(table.Cell(1, kcol::ValidTo), "01-01-30 00:00");
}

TEST(PersonnelFile, ExportReimportsToTheSameCodes) {
    TKeyTable table;
    for (const char* code : {"4E03001234567803", "0001000000000502", "FFFFFFFFFFFFFFFF"})
        table.AppendRow(ClassicRow(code));
    std::string bytes, error;
    ASSERT_TRUE(PersonnelFileContent(table, NowDateTime(), bytes, error));
    TKeyTable back;
    // A file written by the export contains no unfit lines.
    EXPECT_EQ(ParsePersonnelFile(bytes, back).badLines, 0u);
    ASSERT_EQ(back.RowCount(), 3u);
    for (std::size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(back.Cell(r, kcol::Code), table.Cell(r, kcol::Code));
        // Only the dates travel through the file, so 31-12-2099 23:59 comes back as 31-12-99
        // 00:00.
        EXPECT_EQ(back.Cell(r, kcol::ValidFrom), "01-01-10 00:00");
        EXPECT_EQ(back.Cell(r, kcol::ValidTo), "31-12-99 00:00");
    }
}

TEST(Cp1251, CyrillicBothWaysAndUnmappedAsQuestionMarks) {
    std::string all;
    // Bytes C0 to FF are the 64 Cyrillic letters, and each becomes two UTF-8 bytes. The first four
    // bytes are therefore АБ and the last four юя.
    for (int b = 0xC0; b <= 0xFF; ++b) all += static_cast<char>(b);
    const std::string utf8 = Cp1251ToUtf8(all);
    EXPECT_EQ(utf8.substr(0, 4), "АБ");
    EXPECT_EQ(utf8.substr(utf8.size() - 4), "юя");
    EXPECT_EQ(Utf8ToCp1251(utf8), all);
    EXPECT_EQ(Utf8ToCp1251("Ёё№ «»—"), "\xA8\xB8\xB9\x20\xAB\xBB\x97");
    // Byte 98 has no character in the code page and decodes to a question mark.
    EXPECT_EQ(Cp1251ToUtf8("\xA8\xB8\xB9\x98"), "Ёё№?");
    // € maps to 88. The CJK character and the stray bytes FF and C3 each give one question mark.
    EXPECT_EQ(Utf8ToCp1251("a€日\xFF\xC3z"), "a\x88??" "?z");  // CJK and broken UTF-8
}

// ---- Files on disk ----------------------------------------------------------------

TEST_F(TempDir, SaveAndLoadThroughTheDisk) {
    TKeyTable table;
    table.AppendRow(ClassicRow("4E03001234567803"));
    std::string error;
    ASSERT_TRUE(SaveKeyFile(table, TKeyFileFormat::Text, Path("k.txt"), error)) << error;
    ASSERT_TRUE(SaveKeyFile(table, TKeyFileFormat::Personnel, Path("k.csv"), error)) << error;
    EXPECT_EQ(Slurp("k.txt"), KeyTextFileContent(table));
    EXPECT_EQ(Entries().size(), 2u);  // no temporary files left behind

    TKeyTable a, b;
    // Each format loads its one row back. The text load recomputes the number, and the personnel
    // load reverses the code back to its saved form.
    EXPECT_EQ(LoadKeyFile(TKeyFileFormat::Text, Path("k.txt"), a).rows, 1u);
    EXPECT_EQ(LoadKeyFile(TKeyFileFormat::Personnel, Path("k.csv"), b).rows, 1u);
    EXPECT_EQ(a.Cell(0, kcol::Number), "0012345678");
    EXPECT_EQ(b.Cell(0, kcol::Code), "4E03001234567803");
}

TEST_F(TempDir, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
    std::string error;
    // Seeds the target with known content so that later failed saves can be checked against it.
    ASSERT_TRUE(WriteFileAtomically(Path("k.txt"), "old", error));
    fs::create_directory(dir_ / "sub");
    EXPECT_FALSE(WriteFileAtomically(Path("sub"), "new", error));  // target is a folder
    EXPECT_NE(error.find("sub"), std::string::npos);
    // A path inside a folder that does not exist also fails, and the error names that path.
    EXPECT_FALSE(WriteFileAtomically(Path("missing/k.txt"), "new", error));
    EXPECT_NE(error.find("missing/k.txt"), std::string::npos);

    TKeyTable bad;
    bad.AppendRow(ClassicRow("ZZ"));
    // The ZZ code makes the export fail before anything is written, so k.txt keeps "old" and the
    // folder holds only k.txt and sub.
    EXPECT_FALSE(SaveKeyFile(bad, TKeyFileFormat::Personnel, Path("k.txt"), error));
    EXPECT_EQ(Slurp("k.txt"), "old");
    EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(TempDir, UnreadableFileLeavesTheTableAlone) {
    TKeyTable table;
    table.AppendRow(ClassicRow("0102"));
    const TKeyFileLoad r = LoadKeyFile(TKeyFileFormat::Text, Path("none.txt"), table);
    EXPECT_EQ(r.status, TKeyFileLoad::Status::Failed);
    EXPECT_NE(r.error.find("none.txt"), std::string::npos);
    // A folder passed as the file is refused as well.
    EXPECT_EQ(LoadKeyFile(TKeyFileFormat::Personnel, dir_.string(), table).status,
              TKeyFileLoad::Status::Failed);
    EXPECT_EQ(table.RowCount(), 1u);

    std::string data, error;
    ASSERT_TRUE(WriteFileAtomically(Path("big.txt"), "12345", error));
    // The last argument caps the size read. A five-byte file against a limit of four fails with
    // the too-large message and leaves data empty.
    EXPECT_FALSE(ReadWholeFile(Path("big.txt"), data, error, 4));
    EXPECT_NE(error.find("слишком большой"), std::string::npos) << error;
    EXPECT_TRUE(data.empty());
}

TEST_F(TempDir, AFileOfAnotherKindNeverEmptiesTheList) {
    TKeyTable table;
    // Ten codes, 0000000000000100 to 0000000000000109.
    for (int i = 0; i < 10; ++i) table.AppendRow(ClassicRow(std::string("000000000000010") + std::to_string(i)));
    std::string error;
    ASSERT_TRUE(SaveKeyFile(table, TKeyFileFormat::Text, Path("list.txt"), error));
    std::string random;
    // A fixed, repeatable pattern of 4096 bytes with values from 0 to 250.
    for (int i = 0; i < 4096; ++i) random += static_cast<char>((i * 7919 + 13) % 251);
    ASSERT_TRUE(WriteFileAtomically(Path("random.csv"), random, error));
    // The text list picked with the personnel filter, random bytes with either,
    // a text file that has the header but no key line.
    ASSERT_TRUE(WriteFileAtomically(Path("nokeys.txt"), ";QDx_KEYS_v1\r\nhello,world\r\n", error));
    const std::pair<TKeyFileFormat, std::string> refused[] = {
        {TKeyFileFormat::Personnel, "list.txt"},
        {TKeyFileFormat::Personnel, "random.csv"},
        {TKeyFileFormat::Text, "random.csv"},
        {TKeyFileFormat::Text, "nokeys.txt"},
    };
    // Each of these loads is refused with the same message. Note the contrast: a header followed
    // only by an unfit line fails here, while a header with no lines at all loads as an empty
    // list.
    for (const auto& [format, name] : refused) {
        const TKeyFileLoad r = LoadKeyFile(format, Path(name), table);
        EXPECT_EQ(r.status, TKeyFileLoad::Status::Failed) << name;
        // The message quotes the full path passed to LoadKeyFile, and the ten rows stay.
        EXPECT_EQ(r.error, std::string("Файл \"") + Path(name) + "\" не является файлом ключей") << name;
        EXPECT_EQ(table.RowCount(), 10u) << name;
    }
    // A device is refused at once, without reading up to the limit.
    const TKeyFileLoad zero = LoadKeyFile(TKeyFileFormat::Personnel, "/dev/zero", table);
    EXPECT_EQ(zero.status, TKeyFileLoad::Status::Failed);
    EXPECT_NE(zero.error.find("не обычный файл"), std::string::npos) << zero.error;
    EXPECT_EQ(table.RowCount(), 10u);
    // Lines partly skipped: the keys are taken and the skipped lines counted.
    ASSERT_TRUE(WriteFileAtomically(Path("mixed.txt"), std::string(";QDx_KEYS_v1\r\njunk\r\n") + Slurp("list.txt").substr(14), error));
    const TKeyFileLoad mixed = LoadKeyFile(TKeyFileFormat::Text, Path("mixed.txt"), table);
    EXPECT_EQ(mixed.status, TKeyFileLoad::Status::Loaded);
    EXPECT_EQ(mixed.rows, 10u);
    EXPECT_EQ(mixed.badLines, 1u);
}
