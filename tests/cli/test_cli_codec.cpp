// zelvarprog-cli encode / decode, run as a program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "protocol/qd_com.h"
#include "protocol/qd_data.h"
#include "zp_version.h"

using qd::BytesToHex;
using qd::HexToBytes;

namespace {

// 128 hex digits of the tests' own permutation of 0..63.
std::string TableHex(const qd::TCipherTable& t) {
    // Each byte becomes two hex digits, so the 64 bytes give the 128 digits the tool demands for a
    // table.
    std::string out;
    for (uint8_t b : t) out += BytesToHex(std::string(1, char(b)));
    return out;
}

qd::TCipherTable TestTable() {
    qd::TCipherTable t{};
    // 37 is odd, so i*37 mod 64 reaches every residue exactly once and the table is a permutation:
    // 0 maps to 11, 1 to 48 and 2 to 21.
    for (int i = 0; i < 64; ++i) t[i] = static_cast<uint8_t>((i * 37 + 11) % 64);
    return t;
}

// A stuffed answer frame in hex: address field (00 00 by default), sequence, code, payload.
std::string AnswerHex(uint8_t seq, uint8_t code, const std::string& payloadHex,
                      const std::string& addressField = "00 00") {
    // The FCS is taken over address, sequence, code and payload, then complemented and appended
    // low byte first. Stuffing is applied to the finished frame, which gives it the FD start and
    // FE end seen in the expected outputs.
    std::string frame = HexToBytes(addressField) + std::string{char(seq), char(code)} + HexToBytes(payloadHex);
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame += std::string{char(fcs & 0xFF), char(fcs >> 8)};
    return BytesToHex(qd::StuffFrame(frame));
}

struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;  // exact standard output; empty: not compared
};

// An empty expected output means only the status is compared. Otherwise the output must match
// exactly, plus the single trailing newline the tool prints.
void RunCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out + "\n");
        }
    }
}

// ---- encode ----

TEST(CliEncode, PrintsTheStuffedRequest) {
    // The expected frame for a one-byte address comes from the library's own builder rather than a
    // literal, so the case checks that the tool and BuildRequestFrame agree.
    const std::string oneByte = BytesToHex(qd::StuffFrame(qd::BuildRequestFrame(-0x21, 1, 0xA3, "")));
    // --seq takes hex with 0x or decimal (18 is 0x12). The command line may be one argument or
    // split over several, and options may follow it. A "1." prefix sets the address ahead of
    // --addr, and a leading "!" is not taken as part of the name.
    RunCases({
        {"get_version", {"encode", "--seq", "0x11", "get_version"}, 0, "FD 00 01 11 A3 DA BD FE"},
        {"set_time, line in two words", {"encode", "--seq", "18", "set_time", "$5F2B4C10"}, 0,
         "FD 00 01 12 A1 10 4C 2B 5F 5D BA FE"},
        {"set_time, line in one word", {"encode", "set_time $5F2B4C10", "--seq", "0x12"}, 0,
         "FD 00 01 12 A1 10 4C 2B 5F 5D BA FE"},
        {"address prefix wins over --addr", {"encode", "--addr", "0002", "--seq", "0x11", "1.get_version"}, 0,
         "FD 00 01 11 A3 DA BD FE"},
        {"one-byte address, default sequence 1", {"encode", "--addr", "21", "get_version"}, 0, oneByte},
        {"background mark is not a name", {"encode", "--seq", "0x11", "!get_version"}, 0,
         "FD 00 01 11 A3 DA BD FE"},
        {"sequence FD is escaped", {"encode", "--seq", "253", "get_version"}, 0, ""},
    });
    // Sequence 253 is FD, the start mark, so inside the frame it must appear as FF 02. The case in
    // the list above checks only its status.
    EXPECT_EQ(RunCli({"encode", "--seq", "253", "get_version"}).out.rfind("FD 00 01 FF 02 A3 ", 0), 0u);
}

TEST(CliEncode, EncryptsWithTheGivenTable) {
    const qd::TCipherTable table = TestTable();
    // get_version2 takes an argument, here "5", which is sent as the byte 05.
    const CliResult r = RunCli({"encode", "--rc4", TableHex(table), "--seq", "0x11", "get_version2", "5"});
    ASSERT_EQ(r.status, 0);
    // The output must equal the library's encrypted frame byte for byte. Its fifth byte also
    // differs from the A3 of the plain request.
    EXPECT_EQ(r.out, BytesToHex(qd::StuffFrame(qd::BuildRequestFrame(1, 0x11, 0xA3, HexToBytes("05"), &table))) + "\n");
    EXPECT_EQ(r.out.rfind("FD 00 01 11 70 00 00 ", 0), 0u);
}

TEST(CliEncode, RefusalsAndUsageErrors) {
    // Status 1 means the request itself is refused, as for an unknown command or address 0. Status
    // 2 means a malformed command line or option value, such as a sequence above 255, a non-hex
    // address or a table that is not 128 digits.
    RunCases({
        {"unknown command", {"encode", "no_such_cmd"}, 1, ""},
        {"address 0 from the prefix", {"encode", "0.get_version"}, 1, ""},
        {"address 0 from --addr", {"encode", "--addr", "0000", "get_version"}, 1, ""},
        {"no line", {"encode", "--seq", "1"}, 2, ""},
        {"sequence too big", {"encode", "--seq", "256", "get_version"}, 2, ""},
        {"sequence not a number", {"encode", "--seq", "x1", "get_version"}, 2, ""},
        {"option without value", {"encode", "get_version", "--addr"}, 2, ""},
        {"unknown option", {"encode", "--adr", "5", "get_version"}, 2, ""},
        {"address not hex", {"encode", "--addr", "00G1", "get_version"}, 2, ""},
        {"bad table", {"encode", "--rc4", "00", "get_version"}, 2, ""},
        {"bad time argument", {"encode", "set_time @99-99-99_00:00:00"}, 2, ""},
    });
    // The refusal must carry the tool's own message, which goes to standard error and is therefore
    // searched with the streams merged.
    EXPECT_NE(RunCli({"encode", "no_such_cmd"}, true).out.find("Неизвестная команда"), std::string::npos);
    // Address 0 names its reason, not only a code.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"encode", "0.get_version"},
                                                std::vector<std::string>{"encode", "--addr", "0000", "get_version"}}) {
        // Both ways of giving address 0 must print the English reason and also the tool's
        // localized message.
        const std::string out = RunCli(args, true).out;
        EXPECT_NE(out.find("address 0 is not allowed"), std::string::npos) << out;
        EXPECT_NE(out.find("Адрес 0000 недопустим"), std::string::npos) << out;
    }
}

// ---- decode ----

TEST(CliDecode, DecodesTheAnswerWithTheFormatOfItsLength) {
    // v is the tail that every answer entry has when it carries no text and no numbers.
    const std::string v = R"("text":"","text_hex":"","texts":[],"numbers":[])";
    // In the first case the 8 payload bytes split little-endian into 2, 2, 3 and 1 bytes: 01 02
    // gives 513, 03 04 gives 1027, 05 06 07 gives 460293 and 08 gives 8. A ninth byte leaves no
    // matching format, so the answer is empty and the status is 1. For read_session each 16-bit
    // word becomes a number and words pair up per entry, with FF FF giving 65535. Of the three
    // frames in the last case, only the first complete answer after the noise is read, and its 10
    // 4C 2B 5F is 0x5F2B4C10, or 1596673040.
    RunCases({
        {"get_version, 8 bytes",
         {"decode", "--cmd", "get_version", AnswerHex(1, 0xA3, "01 02 03 04 05 06 07 08")}, 0,
         R"({"error":0,"length":8,"answer":[{"value":513,)" + v + R"(},{"value":1027,)" + v +
             R"(},{"value":460293,)" + v + R"(},{"value":8,)" + v +
             R"(}],"fields":{"address":513,"address_hex":"0201","version":"0403","version_code":1027,)"
             R"("revision":3,"marker":0,"model":"ОХРАННЫЙ","unused_2":460293,"unused_3":8}})"},
        {"no format for 9 bytes: not decoded", {"decode", "--cmd", "get_version", AnswerHex(1, 0xA3, "01 02 03 04 05 06 07 08 09")},
         1, R"({"error":3006,"length":9,"answer":[]})"},
        {"groups give numbers",
         {"decode", "--cmd", "read_session", "--seq", "7", AnswerHex(7, 0x30, "01 00 02 00 03 00 04 00 05 00 06 00 07 00 FF FF")},
         0,
         R"({"error":0,"length":16,"answer":[)"
         R"({"value":0,"text":"","text_hex":"","texts":[],"numbers":[1,2]},)"
         R"({"value":0,"text":"","text_hex":"","texts":[],"numbers":[3,4]},)"
         R"({"value":0,"text":"","text_hex":"","texts":[],"numbers":[5,6]},)"
         R"({"value":0,"text":"","text_hex":"","texts":[],"numbers":[7,65535]}]})"},
        {"only the first terminated frame; noise and preamble before it",
         {"decode", "--cmd", "get_time", "00 FE FD 00 00 1F FD", AnswerHex(1, 0x0D, "10 4C 2B 5F"),
          AnswerHex(1, 0x0D, "00 00 00 00")},
         0,
         R"({"error":0,"length":4,"answer":[{"value":1596673040,)" + v +
             R"(}],"fields":{"time":"06-08-60 00:17:20","time_raw":1596673040}})"},
    });
}

TEST(CliDecode, TextsAreEscapedAndGivenInHex) {
    // get_fw_id, 24 bytes "dddD Dww": the D fields carry their raw bytes as text.
    const std::string payload = "01 00 00 00 02 00 00 00 03 00 00 00 41 22 0A FF D0 96 5C 01 05 00 06 00";
    // The fourth 32-bit field, 41 22 0A FF, reads little-endian as 0xFF0A2241, or 4278854209. Its
    // text escapes the quote and the line feed, and turns the byte FF, which is not valid UTF-8,
    // into U+FFFD.
    const CliResult r = RunCli({"decode", "--cmd", "get_fw_id", AnswerHex(1, 0xE4, payload)});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(R"({"value":4278854209,"text":"A\"\n\uFFFD","text_hex":"41 22 0A FF",)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(R"({"value":22845136,"text":"Ж\\\u0001","text_hex":"D0 96 5C 01",)"), std::string::npos)
        << r.out;
}

TEST(CliDecode, ChecksAndNacks) {
    const std::string v = R"("text":"","text_hex":"","texts":[],"numbers":[])";
    std::string badFcs = AnswerHex(1, 0xA3, "01 02 03 04 05 06 07 08");
    // The payload is changed after the FCS was computed, so the frame stays well formed but its
    // check value no longer fits.
    badFcs.replace(badFcs.find("03 04"), 5, "03 05");
    // An answer with code 2A and one byte is reported as an error equal to that byte, but with
    // four bytes it is plain data: 55 00 00 00 gives 85. write_keys_ptr keeps length 1 alongside
    // its error. With --addr 07 the one-byte address field must be 00, and any other byte is
    // refused.
    RunCases({
        {"sequence", {"decode", "--cmd", "get_version", "--seq", "2", AnswerHex(1, 0xA3, "01")}, 1,
         R"({"error":3004,"length":0,"answer":[]})"},
        {"FCS", {"decode", "--cmd", "get_version", badFcs}, 1, R"({"error":3002,"length":0,"answer":[]})"},
        {"too short", {"decode", "--cmd", "get_version", "FD 00 00 01 A3 FE"}, 1,
         R"({"error":3001,"length":0,"answer":[]})"},
        {"address", {"decode", "--cmd", "get_version", "FD 05 05 01 A3 00 00 FE"}, 1, ""},
        {"NACK 4", {"decode", "--cmd", "get_event", AnswerHex(1, 0x2A, "04")}, 1,
         R"({"error":4,"length":0,"answer":[]})"},
        {"2A 55 is data", {"decode", "--cmd", "get_time", AnswerHex(1, 0x2A, "55 00 00 00")}, 0,
         R"({"error":0,"length":4,"answer":[{"value":85,"text":"","text_hex":"","texts":[],"numbers":[]}],)"
         R"("fields":{"time":"01-01-10 00:01:25","time_raw":85}})"},
        {"write_keys_ptr keeps the NACK and decodes on", {"decode", "--cmd", "write_keys_ptr", AnswerHex(1, 0x2A, "03")},
         1, R"({"error":3,"length":1,"answer":[]})"},
        {"one-byte address",
         {"decode", "--cmd", "QD243_get_version", "--addr", "07", AnswerHex(1, 0x11, "01 00 02 00 00 03 00 04 05 06", "00")},
         0,
         R"({"error":0,"length":10,"answer":[{"value":1,)" + v + R"(},{"value":2,)" + v + R"(},{"value":3,)" + v +
             R"(},{"value":4,)" + v + R"(},{"value":5,)" + v + R"(},{"value":6,)" + v +
             R"(}],"fields":{"version":"0100","unused_1":2,"serial":"0300","address_hex":"04","unused_4":5,)"
             R"("unused_5":6}})"},
        {"one-byte address, address byte not zero",
         {"decode", "--cmd", "QD243_get_version", "--addr", "07", AnswerHex(1, 0x11, "", "07")}, 1,
         R"({"error":3003,"length":0,"answer":[]})"},
    });
}

TEST(CliDecode, EncryptedAnswers) {
    const qd::TCipherTable table = TestTable();
    // The encrypted frame is built by hand, so the test does not depend on the tool's encoder. It
    // holds address 00 00 and sequence 01, then the block encrypted from code 0D and the payload,
    // and finally the FCS over all of it.
    std::string frame = HexToBytes("00 00 01") + qd::EncryptInnerBlock(table, 0x0D, HexToBytes("10 4C 2B 5F"));
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame += std::string{char(fcs & 0xFF), char(fcs >> 8)};
    const std::string hex = BytesToHex(qd::StuffFrame(frame));

    const CliResult withTable = RunCli({"decode", "--cmd", "get_time", "--rc4", TableHex(table), hex});
    EXPECT_EQ(withTable.status, 0);
    // With the table, the result is the same as for a plain get_time answer carrying that payload.
    EXPECT_EQ(withTable.out,
              R"({"error":0,"length":4,"answer":[{"value":1596673040,"text":"","text_hex":"","texts":[],"numbers":[]}],)"
              R"("fields":{"time":"06-08-60 00:17:20","time_raw":1596673040}})"
              "\n");

    // Without a table: no values, the debug log says why, and the frame was not decoded.
    const CliResult noTable = RunCli({"decode", "--cmd", "get_time", hex}, true);
    // Without a table, the tool reports 3007 with an empty answer and exits with 1. Its merged
    // debug output must contain the message that gives the reason.
    EXPECT_EQ(noTable.status, 1);
    EXPECT_NE(noTable.out.find(R"({"error":3007,"length":0,"answer":[]})"), std::string::npos) << noTable.out;
    EXPECT_NE(noTable.out.find("таблица шифрования не задана"), std::string::npos) << noTable.out;
}

// The encryption table from a file or from the environment, for every
// sub-command that takes one; --rc4 wins over --rc4-file, which wins over
// the environment. Messages never repeat the table.
TEST(CliEncode, TableFromAFileOrTheEnvironment) {
    const qd::TCipherTable table = TestTable();
    const std::string hex = TableHex(table);
    const std::string expected =
        BytesToHex(qd::StuffFrame(qd::BuildRequestFrame(1, 0x11, 0xA3, HexToBytes("05"), &table))) + "\n";
    // plain is the unencrypted frame, which is what the tool prints when no table comes from any
    // source.
    const std::string plain = BytesToHex(qd::StuffFrame(qd::BuildRequestFrame(1, 0x11, 0xA3, HexToBytes("05")))) + "\n";
    const std::string dir = ::testing::TempDir();
    const std::string good = dir + "/zp_rc4_good.txt", bad = dir + "/zp_rc4_bad.txt";
    {
        // Blanks and line breaks between the digits are allowed.
        std::string spaced;
        // Digit pairs are separated by blanks, with a line break after every sixteenth pair (i =
        // 30, 62, ...), to show that the file reader ignores both.
        for (std::size_t i = 0; i < hex.size(); i += 2) spaced += hex.substr(i, 2) + (i % 32 == 30 ? "\n" : " ");
        FILE* f = std::fopen(good.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(spaced.c_str(), f);
        std::fclose(f);
        f = std::fopen(bad.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The bad file holds only 16 digits plus a word. That word is searched for later to prove
        // that messages never echo a table source's content.
        std::fputs("0011223344556677 secret-ish", f);
        std::fclose(f);
    }
    const std::vector<std::string> line = {"--seq", "0x11", "get_version2", "5"};
    auto run = [&](std::vector<std::string> args, const char* env) {
        // The variable is set in this process so that the child started by popen inherits it. It
        // is removed again afterwards so that no later run sees it.
        if (env) setenv("ZELVARPROG_RC4", env, 1);
        else unsetenv("ZELVARPROG_RC4");
        args.insert(args.begin(), "encode");
        args.insert(args.end(), line.begin(), line.end());
        const CliResult r = RunCli(args, true);
        unsetenv("ZELVARPROG_RC4");
        return r;
    };
    struct TableCase {
        const char* what;
        std::vector<std::string> args;
        const char* env;
        int status;
        std::string out;  // exact output, or a part of the message
    } cases[] = {
        {"file", {"--rc4-file", good}, nullptr, 0, expected},
        {"environment", {}, hex.c_str(), 0, expected},
        {"none", {}, nullptr, 0, plain},
        {"empty environment", {}, "", 0, plain},
        {"--rc4 before a bad file", {"--rc4", hex, "--rc4-file", bad}, nullptr, 0, expected},
        {"file before a bad environment", {"--rc4-file", good}, "zz", 0, expected},
        {"bad file", {"--rc4-file", bad}, hex.c_str(), 2, "does not hold 128 hexadecimal digits"},
        {"missing file", {"--rc4-file", dir + "/zp_rc4_none"}, nullptr, 2, "cannot read"},
        {"bad environment", {}, "0011223344556677 secret-ish", 2, "ZELVARPROG_RC4 does not hold"},
    };
    // The cases fix the order of sources: --rc4 beats a bad file, and a good file beats a bad
    // environment. A bad file still fails even with a good environment, so a source that is given
    // is either used or refused, never skipped. An empty environment value counts as no table.
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = run(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << r.out;
        // A successful run is compared whole; a failure only needs to contain the expected part of
        // the message.
        if (c.status == 0) EXPECT_EQ(r.out, c.out);
        else EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("secret-ish"), std::string::npos) << r.out;
    }
    // decode takes the table the same way.
    std::string frame = HexToBytes("00 00 01") + qd::EncryptInnerBlock(table, 0x0D, HexToBytes("10 4C 2B 5F"));
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame += std::string{char(fcs & 0xFF), char(fcs >> 8)};
    // decode reads --rc4-file the same way and must recover 1596673040 from the encrypted frame.
    const CliResult decoded = RunCli({"decode", "--cmd", "get_time", "--rc4-file", good, BytesToHex(qd::StuffFrame(frame))});
    EXPECT_EQ(decoded.status, 0) << decoded.out;
    EXPECT_NE(decoded.out.find("\"value\":1596673040"), std::string::npos) << decoded.out;
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

TEST(CliDecode, BadInput) {
    // A frame without its FE end mark, or an unknown command name, fails with 1. Missing bytes,
    // non-hex input and a missing --cmd are usage errors with 2.
    RunCases({
        {"no terminated frame", {"decode", "--cmd", "get_version", "FD 00 00 01 A3"}, 1, ""},
        {"no bytes", {"decode", "--cmd", "get_version"}, 2, ""},
        {"not hex", {"decode", "--cmd", "get_version", "FD 0"}, 2, ""},
        {"no --cmd", {"decode", "FD 00 00 01 A3 00 00 FE"}, 2, ""},
        {"unknown command", {"decode", "--cmd", "nope", "FD 00 00 01 A3 00 00 FE"}, 1, ""},
    });
    EXPECT_NE(RunCli({"decode", "--cmd", "get_version", "FD 00"}, true).out.find("no complete frame"),
              std::string::npos);
}

// ---- the program itself ----

TEST(CliProgram, VersionAndHelpGoToStandardOutputWithStatus0) {
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    // ZP_VERSION and ZP_BUILD_DATE are string macros pasted into the literal, so the output must
    // match this build exactly.
    EXPECT_EQ(version.out, "zelvarprog-cli " ZP_VERSION " (built " ZP_BUILD_DATE ")\n");
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* want : {"--version", "exit status", "ZELVARPROG_RC4", "ZELVARPROG_D2XX_LIBRARY"})
        EXPECT_NE(help.out.find(want), std::string::npos) << want;
    EXPECT_EQ(RunCli({}).status, 2) << "no arguments is a usage error";
    // Fits a terminal of 100 columns, the environment list in one column.
    std::size_t start = 0, envColumn = 0;
    while (start < help.out.size()) {
        // find returns npos for a last line that has no '\n'. min clamps it to the end, so that
        // line is still checked and the loop then stops.
        const std::size_t end = std::min(help.out.find('\n', start), help.out.size());
        const std::string line = help.out.substr(start, end - start);
        EXPECT_LE(line.size(), 100u) << line;
        if (line.rfind("  ZELVARPROG_", 0) == 0) {
            // find(' ', 2) skips the two-space indent and lands just after the variable name. The
            // first non-blank after it is where the description starts, and that column must be
            // the same on every ZELVARPROG_ line.
            const std::size_t column = line.find_first_not_of(' ', line.find(' ', 2));
            if (envColumn == 0) envColumn = column;
            EXPECT_EQ(column, envColumn) << line;
        }
        start = end + 1;
    }
    // Fails if no environment line was found, which would otherwise let the column check pass
    // without testing anything.
    EXPECT_NE(envColumn, 0u);
}

TEST(CliProgram, AWrongOptionGetsOneLineAndWhereToLook) {
    // The unknown option is reported even though valid options come before it. The message must be
    // exactly these two lines.
    const CliResult r = RunCli({"--udp", "127.0.0.1", "--frobnicate", "get_version"}, true);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "zelvarprog-cli: unknown option \"--frobnicate\"\nsee zelvarprog-cli --help\n");
}

}  // namespace
