/*
 * Runs the command-line tool through RunCli and checks what decode-event and decode print for
 * event records and status answers. decode-event takes record bytes as hex, spaced or not, and
 * prints two description lines and then the raw bytes regrouped. decode takes a whole checked and
 * stuffed answer frame, built here by AnswerFrameHex, and carries the same texts as JSON members.
 */
#include <gtest/gtest.h>

#include "cli/run_cli.h"
#include "protocol/qd_com.h"
#include "protocol/qd_data.h"

TEST(CliDecodeEvent, PrintsDoorTurnstileAndRawLines) {
    // The raw line prints the first eight bytes, then the rest split into groups of one, three and
    // four bytes, each group followed by two spaces.
    const CliResult r = RunCli({"decode-event", "10 00 00 00 1A 00 01 00", "FFFFFFFFFFFFFFFF"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Дверь 1 -  взломана\n"
              "Турникет -> -  взломан\n"
              "10 00 00 00 1A 00 01 00  FF  FF FF FF  FF FF FF FF  \n");

    // A description worded once appears on both lines; an unknown code gives two empty ones.
    EXPECT_EQ(RunCli({"decode-event", "000000004605000005FF"}).out,
              "Поставлены на охрану, шлейфы: 1,3\nПоставлены на охрану, шлейфы: 1,3\n"
              "00 00 00 00 46 05 00 00  05  FF \n");
    EXPECT_EQ(RunCli({"decode-event", "00 00 00 00 3D 00"}).out, "\n\n00 00 00 00 3D 00 \n");
}

// The cases are: no record, a non-hex string, an odd count of digits, and a five-byte record, one
// byte shorter than the six-byte record accepted above.
TEST(CliDecodeEvent, BadInputIsAUsageError) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"decode-event"}, {"decode-event", "zz"}, {"decode-event", "00 00 0"}, {"decode-event", "00 00 00 00 1A"}}) {
        const CliResult r = RunCli(args, true);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.out.find("decode-event"), std::string::npos) << r.out;
    }
}

namespace {

// A checked answer frame (two-byte address 0, sequence 1) around a payload.
std::string AnswerFrameHex(uint8_t code, const std::string& payloadHex) {
    // Address, sequence byte 1, command code, then payload. The checksum is the one's complement
    // of Fcs16 over all of that, appended low byte first. Stuffing comes last, so the checksum
    // bytes are stuffed too.
    std::string frame = qd::HexToBytes("00 00") + std::string{char(1), char(code)} + qd::HexToBytes(payloadHex);
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame += std::string{char(fcs & 0xFF), char(fcs >> 8)};
    return qd::BytesToHex(qd::StuffFrame(frame));
}

}  // namespace

TEST(CliDecodeTexts, ShowsTheEventAndStatusTexts) {
    const CliResult event = RunCli({"decode", "--cmd", "get_event_raw",
                                    AnswerFrameHex(0x96, "10 00 00 00 1A 00 01 00 FF FF FF FF FF FF FF FF")});
    EXPECT_EQ(event.status, 0);
    EXPECT_NE(event.out.find(R"("text":"Дверь 1 -  взломана\nТурникет -> -  взломан")"), std::string::npos)
        << event.out;
    EXPECT_NE(event.out.find(R"("text":"10 00 00 00 1A 00 01 00  FF  FF FF FF  FF FF FF FF  ")"),
              std::string::npos)
        << event.out;

    // A three-byte door answer gives one door's mode and state texts plus a delay text in seconds.
    const CliResult doors = RunCli({"decode", "--cmd", "get_status_doors", AnswerFrameHex(0xC3, "01 31 05")});
    EXPECT_EQ(doors.status, 0);
    EXPECT_NE(doors.out.find(R"("texts":["ЗАБЛОКИРОВАНО","ДВЕРЬ ОТКРЫТА ЗАМОК ОТКРЫТ КНОПКА НАЖАТА"])"),
              std::string::npos)
        << doors.out;
    EXPECT_NE(doors.out.find(R"("text":"5 сек")"), std::string::npos) << doors.out;
}
