// The command line of zelvarprog-sim: controller groups, addresses, faults,
// model names in any case, the sources of the encryption table, and clear
// refusals.
#include <QFile>
#include <QTemporaryDir>

#include <cctype>

#include <gtest/gtest.h>

#include "sim/sim_options.h"

namespace qd::sim {
namespace {

// rc4Env stands in for the ZELVARPROG_RC4 variable: nullptr and the empty string both count as
// unset, and the real environment is not consulted by this helper.
std::optional<TSimOptions> Parse(std::vector<std::string> args, std::string* error = nullptr,
                                 const char* rc4Env = nullptr) {
    std::string e;
    TSimInfo info = TSimInfo::None;
    auto o = ParseSimOptions(args, e, info, rc4Env);
    if (error) *error = e;
    return o;
}

TEST(SimOptions, DefaultsToOneVi8OnLoopbackUdp) {
    auto o = Parse({});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->udp);
    EXPECT_FALSE(o->pty);
    EXPECT_EQ(o->udpAddress, "127.0.0.1");
    EXPECT_EQ(o->udpPort, 10235);
    ASSERT_EQ(o->controllers.size(), 1u);
    EXPECT_EQ(o->controllers[0].model, TModelKind::Vi8);
    EXPECT_EQ(o->controllers[0].address, 1);
    EXPECT_FALSE(o->answerFromOtherPort);
    // --udp-other-port is a plain flag that only turns answerFromOtherPort on.
    EXPECT_TRUE(Parse({"--udp-other-port"})->answerFromOtherPort);
}

TEST(SimOptions, GroupsTakeAddressesCountsAndSharedSettings) {
    // Each --model starts a group, --addr sets the group's first address in hexadecimal, and
    // --count repeats it at consecutive addresses. Here qd6 from 0x10 gives 0x10, 0x11 and 0x12.
    // vi8 with no --addr gets 1, and qd243 gets 0x3F. Options such as --keys, --ring-start and
    // --eth-module reach all five controllers wherever they stand, and the index is the position
    // in this list.
    auto o = Parse({"--pty", "/tmp/x", "--model", "qd6", "--addr", "10", "--count", "3", "--model", "vi8",
                    "--model", "qd243", "--addr", "3F", "--keys", "7", "--drop", "20", "--corrupt", "5%",
                    "--delay", "30", "--seed", "9", "--old-firmware", "--ring", "1000", "--ring-start", "990",
                    "--event-every", "20", "--eth-module", "broken"});
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->udp);  // --pty alone: no UDP
    ASSERT_EQ(o->controllers.size(), 5u);
    const int addresses[] = {0x10, 0x11, 0x12, 1, 0x3F};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(o->controllers[i].address, addresses[i]);
        EXPECT_EQ(o->controllers[i].keys, 7u);
        EXPECT_TRUE(o->controllers[i].oldFirmware);
        EXPECT_EQ(o->controllers[i].ethModule, TEthModule::Broken);
        EXPECT_EQ(o->controllers[i].index, static_cast<int>(i));
        EXPECT_EQ(o->controllers[i].ringStart, 990u);
        EXPECT_EQ(o->controllers[i].eventEverySec, 20u);
    }
    EXPECT_EQ(o->controllers[4].model, TModelKind::Qd243);
    // --drop 20 and --corrupt 5% are both percentages, stored as fractions: 0.2 and 0.05.
    EXPECT_DOUBLE_EQ(o->faults.drop, 0.2);
    EXPECT_DOUBLE_EQ(o->faults.corrupt, 0.05);
    EXPECT_EQ(o->faults.delayMs, 30u);
    EXPECT_EQ(o->faults.seed, 9u);
}

TEST(SimOptions, BadInputIsRefusedWithAMessage) {
    // Each case breaks one rule: a UDP address without a port, a port above 65535, an address of 0
    // or FB00, 0x40 for a qd243 (0x3F passes above), a count of 0, a drop above 100 or not a
    // number, a two-digit table, a missing value, an unknown option, --multicast beside --pty, a
    // ring start equal to the ring size, an event period out of range, an unknown Ethernet module,
    // and malformed --lose or --silent values.
    const std::vector<std::vector<std::string>> bad = {
        {"--udp", "127.0.0.1"},         {"--udp", "127.0.0.1:70000"}, {"--model", "vi9"},
        {"--addr", "0"},                {"--addr", "FB00"},           {"--model", "qd243", "--addr", "40"},
        {"--count", "0"},               {"--drop", "120"},            {"--drop", "x"},
        {"--rc4", "00"},                {"--keys"},                   {"--frobnicate"},
        {"--pty", "/tmp/x", "--multicast", "235.1.1.1"},
        {"--ring", "1000", "--ring-start", "1000"}, {"--event-every", "-5"}, {"--event-every", "100000"},
        {"--eth-module", "wiz830"},
        {"--lose", "read_key_next"},    {"--lose", "read_key_next:0"}, {"--lose", "no_such_command:1"},
        {"--lose", "read_key_next:x"},
        {"--silent", "0"},              {"--silent", "FB00"},         {"--silent", "1:x"},
    };
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(Parse(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
    std::string e;
    // --help and --version return no options but set info, even with an unknown model after them.
    // A caller must check info before treating the failure as an error.
    for (const auto& [arg, want] : {std::pair{"--help", TSimInfo::Help}, std::pair{"--version", TSimInfo::Version}}) {
        TSimInfo info = TSimInfo::None;
        EXPECT_FALSE(ParseSimOptions({"--udp", "127.0.0.1:10235", arg, "--model", "vi9"}, e, info)) << arg;
        EXPECT_EQ(info, want) << arg;
    }
}

// The resend cache is on unless --no-resend-cache is given. Each --lose adds one command:nth entry
// to every controller, in the order given.
TEST(SimOptions, ResendCacheAndLostAnswersReachEveryController) {
    auto plain = Parse({"--count", "2"});
    ASSERT_TRUE(plain);
    for (const auto& c : plain->controllers) {
        EXPECT_TRUE(c.resendCache);
        EXPECT_TRUE(c.lostAnswers.empty());
    }
    auto o = Parse({"--count", "2", "--no-resend-cache", "--lose", "read_key_next:3", "--lose", "del_event_get_raw:1"});
    ASSERT_TRUE(o);
    ASSERT_EQ(o->controllers.size(), 2u);
    for (const auto& c : o->controllers) {
        EXPECT_FALSE(c.resendCache);
        ASSERT_EQ(c.lostAnswers.size(), 2u);
        EXPECT_EQ(c.lostAnswers[0].command, "read_key_next");
        EXPECT_EQ(c.lostAnswers[0].nth, 3u);
        EXPECT_EQ(c.lostAnswers[1].command, "del_event_get_raw");
    }
}

TEST(SimOptions, SilentNamesOneControllerAndWhenItFallsSilent) {
    // With --count 3 the addresses are 1, 2 and 3. --silent 2 makes the second controller silent
    // after 0, "3:5" sets the third to 5, and the first stays unset.
    auto o = Parse({"--count", "3", "--silent", "2", "--silent", "3:5"});
    ASSERT_TRUE(o);
    ASSERT_EQ(o->controllers.size(), 3u);
    EXPECT_FALSE(o->controllers[0].silentAfter);
    EXPECT_EQ(o->controllers[1].silentAfter, 0u);
    EXPECT_EQ(o->controllers[2].silentAfter, 5u);
}

TEST(SimOptions, LiveStateAtStart) {
    // Open loops are numbered from 1 and become bits: 1, 3 and 8 give 0x01 + 0x04 + 0x80 = 0x85.
    // These settings, including --qd243-doors, reach the vi8 controller too.
    auto o = Parse({"--model", "vi8", "--model", "qd243", "--open-loops", "1,3,8", "--fixed-adc", "--clock",
                    "25-12-21_08:30:00", "--qd243-doors", "2"});
    ASSERT_TRUE(o);
    for (const TControllerConfig& c : o->controllers) {
        EXPECT_EQ(c.openLoops, 0x85);
        EXPECT_FALSE(c.adcNoise);
        EXPECT_EQ(c.startDevTime, 378117000u);  // 0x16899B88
        EXPECT_EQ(c.qd243Doors, 2);
    }
    auto d = Parse({});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->controllers[0].openLoops, -1);  // the model's last loop
    EXPECT_TRUE(d->controllers[0].adcNoise);
    // An explicit 0 is kept as 0 and differs from the default of -1.
    EXPECT_EQ(Parse({"--open-loops", "0"})->controllers[0].openLoops, 0);

    std::string error;
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--open-loops", "9"}, {"--open-loops", "1,,x"},
                                               {"--clock", "31-12-09_23:59:59"}, {"--clock", "25-12-21 8:30"},
                                               {"--qd243-doors", "3"}}) {
        EXPECT_FALSE(Parse(bad, &error)) << bad[1];
        EXPECT_NE(error.find(bad[0]), std::string::npos) << error;
    }
}

TEST(SimOptions, ModelNamesAreTakenInAnyCase) {
    const struct {
        const char* name;
        TModelKind kind;
    } cases[] = {
        {"vi8", TModelKind::Vi8},
        {"VI8", TModelKind::Vi8},
        {"Vi8", TModelKind::Vi8},
        {"vI8", TModelKind::Vi8},
        {"VI8-1DOOR", TModelKind::Vi8OneDoor},
        {"Vi8-2Doors", TModelKind::Vi8TwoDoors},
        {"VI8-4readers", TModelKind::Vi8FourReaders},
        {"QD6", TModelKind::Qd6},
        {"Di4", TModelKind::Di4},
        {"qD2", TModelKind::Qd2},
        {"ALARM", TModelKind::AlarmOnly},
        {"QD243", TModelKind::Qd243},
    };
    for (const auto& c : cases) {
        std::string error;
        auto o = Parse({"--model", c.name}, &error);
        ASSERT_TRUE(o) << c.name << ": " << error;
        ASSERT_EQ(o->controllers.size(), 1u);
        EXPECT_EQ(o->controllers[0].model, c.kind) << c.name;
    }
    // Case is the only freedom: near names are still refused, and the
    // message lists the models.
    for (const char* bad : {"VI9", " VI8", "VI8 ", "VI8-", "", "VI8\n"}) {
        std::string error;
        EXPECT_FALSE(Parse({"--model", bad}, &error)) << bad;
        // A near miss is refused, and its message lists the model names in lower case.
        EXPECT_NE(error.find("vi8-4readers"), std::string::npos) << error;
    }
}

TEST(SimOptions, ReaderWiringAppliesToTheLastModelsControllers) {
    // The --reader before any --model lands on controller 0, apart from the two vi8-4readers
    // controllers and the alarm. Reader numbers are 1-based, so 4=dallas sets index 3. Readers
    // that are not named stay unset, and the alarm group gets no wiring because none follows it.
    auto o = Parse({"--reader", "1=none", "--model", "vi8-4readers", "--count", "2", "--reader", "4=dallas",
                    "--reader", "1=wiegand", "--model", "alarm"});
    ASSERT_TRUE(o);
    ASSERT_EQ(o->controllers.size(), 4u);
    EXPECT_EQ(o->controllers[0].readerWiring[0], TReaderWiring::None);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(o->controllers[i].readerWiring[0], TReaderWiring::Wiegand);
        EXPECT_FALSE(o->controllers[i].readerWiring[1].has_value());
        EXPECT_EQ(o->controllers[i].readerWiring[3], TReaderWiring::Dallas);
    }
    EXPECT_FALSE(o->controllers[3].readerWiring[0].has_value());

    // Bad numbers, a bad wiring name or a missing part are all refused, and the message gives the
    // model's valid range: 1..2 for vi8.
    for (const char* bad : {"3=dallas", "0=dallas", "1=Wiegand2", "1", "=none", "1=", "x=none"}) {
        std::string error;
        EXPECT_FALSE(Parse({"--model", "vi8", "--reader", bad}, &error)) << bad;
        EXPECT_NE(error.find("1..2"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(Parse({"--model", "alarm", "--reader", "2=dallas"}, &error));
    EXPECT_NE(error.find("1..1 for alarm"), std::string::npos) << error;
}

TEST(SimOptions, LongBadValuesAreQuotedCut) {
    std::string error;
    // A 100000-character model name is cut in the message, so the error stays under 400
    // characters.
    EXPECT_FALSE(Parse({"--model", std::string(100000, 'x')}, &error));
    EXPECT_LT(error.size(), 400u);
}

// Two tables: 00..3F in order and backwards.
std::string Hex(bool backwards) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int i = 0; i < 64; ++i) {
        // v runs 0..63, or 63..0 backwards, and each value becomes two upper-case digits: 128
        // digits in all.
        const int v = backwards ? 63 - i : i;
        hex += digits[v / 16];
        hex += digits[v % 16];
    }
    return hex;
}

// Dereferences the parse result, so it relies on ParseCipherTable accepting both tables.
TCipherTable Table(bool backwards) { return *ParseCipherTable(Hex(backwards)); }

// Each test gets its own temporary directory, and QTemporaryDir removes it when the fixture is
// destroyed.
class SimOptionsRc4 : public ::testing::Test {
protected:
    QTemporaryDir dir_;

    // Writes content to a file in the directory and returns its path. The QFile closes when it
    // goes out of scope at return, so the file is complete before the parser opens it.
    std::string Write(const char* name, const std::string& content) {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(content.data(), static_cast<qint64>(content.size())), static_cast<qint64>(content.size()));
        return path.toStdString();
    }
};

TEST_F(SimOptionsRc4, FileTakesDigitsWithBlanksAndLineEnds) {
    ASSERT_TRUE(dir_.isValid());
    const std::string hex = Hex(false);
    std::string spaced;  // lower case, a blank every byte, CRLF every 16 bytes, a tab and a final line end
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        spaced += static_cast<char>(std::tolower(hex[i]));
        spaced += static_cast<char>(std::tolower(hex[i + 1]));
        // A CRLF follows bytes 15, 31, 47 and 63; every other byte is followed by a blank.
        spaced += (i / 2) % 16 == 15 ? "\r\n" : " ";
    }
    // All four layouts must parse to the same forward table, and one file gives it to all three
    // controllers.
    for (const std::string& content : {hex, hex + "\n", spaced, "\t" + spaced + "\n\n"}) {
        std::string error;
        auto o = Parse({"--count", "3", "--rc4-file", Write("table.txt", content)}, &error);
        ASSERT_TRUE(o) << error;
        ASSERT_EQ(o->controllers.size(), 3u);
        for (const auto& c : o->controllers) {
            ASSERT_TRUE(c.cipher);
            EXPECT_EQ(*c.cipher, Table(false));
        }
    }
}

TEST_F(SimOptionsRc4, OptionBeatsFileBeatsEnvironment) {
    ASSERT_TRUE(dir_.isValid());
    const std::string forwards = Write("forwards.txt", Hex(false));
    const std::string forwardsHex = Hex(false);
    const std::string backwards = Hex(true);
    const std::string missing = dir_.filePath("missing.txt").toStdString();
    // Priority: --rc4 beats --rc4-file whatever their order, and the file beats the variable. A
    // source that is outranked is not read at all, so "garbage" in the variable and a missing file
    // both pass.
    const struct {
        std::vector<std::string> args;
        const char* env;
        std::optional<bool> backwards;  // nothing: no table
    } cases[] = {
        {{}, nullptr, std::nullopt},
        {{}, "", std::nullopt},  // an empty variable is not set
        {{}, backwards.c_str(), true},
        {{"--rc4-file", forwards}, backwards.c_str(), false},
        {{"--rc4-file", forwards}, "garbage", false},  // the variable is not read
        {{"--rc4", backwards}, nullptr, true},
        {{"--rc4", backwards, "--rc4-file", forwards}, nullptr, true},
        {{"--rc4-file", forwards, "--rc4", backwards}, forwardsHex.c_str(), true},
        {{"--rc4", backwards, "--rc4-file", missing}, nullptr, true},  // the file is not read
    };
    for (const auto& c : cases) {
        std::string error;
        auto o = Parse(c.args, &error, c.env);
        ASSERT_TRUE(o) << error;
        ASSERT_EQ(o->controllers.size(), 1u);
        const auto& cipher = o->controllers[0].cipher;
        ASSERT_EQ(cipher.has_value(), c.backwards.has_value()) << (c.args.empty() ? "" : c.args[0]);
        if (cipher) {
            EXPECT_EQ(*cipher, Table(*c.backwards));
        }
    }
}

TEST_F(SimOptionsRc4, BadSourcesAreRefusedWithoutShowingTheTable) {
    ASSERT_TRUE(dir_.isValid());
    const std::string hex = Hex(false);
    std::string repeated = hex;  // 128 digits, but 00 twice and no 3F
    // Overwriting the last pair, 3F, with 00 keeps 128 digits but repeats 00, so the data is no
    // longer a permutation.
    repeated[126] = '0';
    repeated[127] = '0';
    const struct {
        std::string what;
        std::vector<std::string> args;
        const char* env;
        const char* says;
    } cases[] = {
        {"missing file", {"--rc4-file", dir_.filePath("none.txt").toStdString()}, nullptr, "cannot open"},
        {"a folder", {"--rc4-file", dir_.path().toStdString()}, nullptr, "cannot read"},
        {"empty file", {"--rc4-file", Write("empty.txt", "")}, nullptr, "128 hexadecimal digits"},
        {"127 digits", {"--rc4-file", Write("short.txt", hex.substr(0, 127))}, nullptr, "128 hexadecimal digits"},
        {"130 digits", {"--rc4-file", Write("long.txt", hex + "00")}, nullptr, "128 hexadecimal digits"},
        {"not a permutation", {"--rc4-file", Write("repeat.txt", repeated)}, nullptr, "permutation"},
        {"a comma", {"--rc4-file", Write("comma.txt", hex.substr(0, 64) + "," + hex.substr(64))}, nullptr,
         "128 hexadecimal digits"},
        {"huge file", {"--rc4-file", Write("huge.txt", hex + std::string(100000, ' '))}, nullptr, "larger"},
        {"empty name", {"--rc4-file", ""}, nullptr, "file name"},
        {"no name", {"--rc4-file"}, nullptr, "needs a value"},
        {"bad variable", {}, repeated.c_str(), "ZELVARPROG_RC4"},
        {"bad option", {"--rc4", repeated}, hex.c_str(), "--rc4"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error, c.env)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        // No error may contain the first 32 digits of the table, so neither a bad source nor a
        // good one is echoed back.
        EXPECT_EQ(error.find(hex.substr(0, 32)), std::string::npos) << c.what << ": " << error;
    }
}

TEST(SimOptions, HelpNamesEveryOptionAndTheEnvironment) {
    // The usage text must name every option, the ZELVARPROG_RC4 variable and the qd243 model.
    const std::string usage = SimUsage();
    for (const char* name : {"--udp", "--multicast", "--pty", "--baud", "--model", "--addr", "--count", "--keys",
                             "--events", "--ring", "--ring-start", "--event-every", "--old-firmware", "--seed", "--rc4", "--rc4-file", "--drop",
                             "--corrupt", "--delay", "--eth-module", "--help", "--no-resend-cache", "--lose",
                             "ZELVARPROG_RC4", "qd243"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
    // Every line fits a terminal.
    std::size_t start = 0;
    // Walks the text line by line. The last line may have no line end, so its length runs to the
    // end of the text.
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        EXPECT_LE((end == std::string::npos ? usage.size() : end) - start, 100u) << usage.substr(start, 100);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace
}  // namespace qd::sim

namespace qd::sim {
namespace {

TEST(SimOptions, DeskReaderAloneOrBesideTheControllers) {
    // Cards are comma-separated hexadecimal numbers. With only a desk reader, UDP stays off.
    // Adding --udp opens it as well, and the reader period falls back to 5000 ms.
    auto o = Parse({"--desk-reader", "/tmp/reader", "--reader-cards", "0012345678,AB", "--reader-every", "250"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->deskReader);
    EXPECT_EQ(o->deskReaderLink, "/tmp/reader");
    EXPECT_EQ(o->readerCards, (std::vector<std::string>{"0012345678", "AB"}));
    EXPECT_EQ(o->readerEveryMs, 250u);
    EXPECT_FALSE(o->udp);  // a reader alone opens no controllers' line
    o = Parse({"--desk-reader", "", "--udp", "127.0.0.1:0"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->udp);
    EXPECT_EQ(o->readerEveryMs, 5000u);

    struct Bad {
        std::vector<std::string> args;
        const char* says;
    };
    // Refused: cards without --desk-reader, an empty card between commas, a 17-digit card, non-hex
    // digits, and a period of 0.
    const Bad bad[] = {
        {{"--reader-cards", "12"}, "--reader-cards needs --desk-reader"},
        {{"--desk-reader", "r", "--reader-cards", "12,,3"}, "hexadecimal card numbers"},
        {{"--desk-reader", "r", "--reader-cards", "12345678901234567"}, "hexadecimal card numbers"},
        {{"--desk-reader", "r", "--reader-cards", "ZZ"}, "hexadecimal card numbers"},
        {{"--desk-reader", "r", "--reader-every", "0"}, "--reader-every wants"},
    };
    for (const auto& b : bad) {
        std::string error;
        EXPECT_FALSE(Parse(b.args, &error));
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace qd::sim
