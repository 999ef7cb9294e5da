#include <gtest/gtest.h>

#include "cli/run_cli.h"

TEST(CliDecodeEvent, PrintsDoorTurnstileAndRawLines) {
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

TEST(CliDecodeEvent, BadInputIsAUsageError) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"decode-event"}, {"decode-event", "zz"}, {"decode-event", "00 00 0"}, {"decode-event", "00 00 00 00 1A"}}) {
        const CliResult r = RunCli(args, true);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.out.find("decode-event"), std::string::npos) << r.out;
    }
}
