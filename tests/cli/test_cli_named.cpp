// Named answer items, the info and status sub-commands, and the JSON output
// checked against the schema the documentation publishes.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/json_schema_check.h"
#include "cli/run_cli.h"
#include "cli/sim_target.h"
#include "device/qd_answer_fields.h"
#include "device/qd_answer_texts.h"
#include "device/qd_device_report.h"
#include "device/qd_status.h"
#include "protocol/qd_cmd.h"
#include "protocol/qd_com.h"

namespace {

using qd::TAnswerFields;

// "name=value" for every field, one per line: what a failing test shows.
std::string Dump(const TAnswerFields& fields) {
    std::string out;
    // Text fields are shown as they are; number fields go through std::to_string.
    for (const auto& f : fields) out += f.name + "=" + (f.isText ? f.text : std::to_string(f.number)) + "\n";
    return out;
}

// Gives the field as text, or "<absent>" when no field has that name, so absence is asserted with
// the same string comparison as any value.
std::string FieldText(const TAnswerFields& fields, const char* name) {
    const qd::TAnswerField* f = qd::FindField(fields, name);
    if (!f) return "<absent>";
    return f->isText ? f->text : std::to_string(f->number);
}

// An answer as the engine hands it over: the payload decoded with the
// format of its length, then the event and status decoders.
qd::TQDDataArray Decoded(const std::string& cmd, const std::string& payload) {
    // The answer format is chosen by command and payload length. An unknown pair gives no values,
    // and NameAnswerFields refuses an empty value list.
    const auto format = qd::FindAnswerFormat(cmd, static_cast<int32_t>(payload.size()));
    if (!format) return {};
    qd::TAnswerBuffer buffer;
    buffer.Assign(payload);
    qd::TQDDataArray values = qd::DecodeData(buffer.bytes.data(), *format);
    // The decoders get the raw buffer as well as the decoded values, and their texts are what the
    // named fields show.
    qd::ApplyAnswerDecoders(cmd, buffer, values, {});
    return values;
}

// Hex goes to bytes, then to decoded values, then to named fields. A command with no naming entry
// gives an empty list, so every lookup in it reads "<absent>".
TAnswerFields Named(const std::string& cmd, const std::string& hex) {
    return qd::NameAnswerFields(cmd, Decoded(cmd, qd::HexToBytes(hex))).value_or(TAnswerFields{});
}

// ---- The table ----------------------------------------------------------------------

TEST(AnswerFields, ValuesTakeTheFormTheWindowShows) {
    // Each row names one field of one decoded payload and the text it must show. A failure prints
    // the whole field list through Dump.
    const struct {
        const char* cmd;
        const char* payload;
        const char* field;
        const char* expected;
    } cases[] = {
        // The marker bit is shown apart and cleared from the code.
        {"get_version", "01 00 20 B3 00 00 00 00 09 52 02", "version", "3320"},
        {"get_version", "01 00 20 B3 00 00 00 00 09 52 02", "marker", "1"},
        {"get_version", "01 00 20 B3 00 00 00 00 09 52 02", "door_config_text", "2 ДВЕРИ"},
        {"get_version", "01 00 20 B3 00 00 00 00 09 52 02", "serial", "21001"},
        // An 8-byte answer is the alarm-only model, whatever its code says.
        {"get_version", "01 00 20 33 00 00 00 00", "model", "ОХРАННЫЙ"},
        {"get_time", "40 CE A9 1A", "time", "05-03-24 12:00:00"},
        {"get_time", "40 CE A9 1A", "time_raw", "447336000"},
        // Four values: the ring is taken as full; memory 1000 holds 999.
        {"get_events_info", "05 00 00 00 00 00 00 00 0A 00 00 00 E8 03 00 00", "stored", "999"},
        // Five values: oldest 990, write position 10, memory 1000: 20 records, wrapping.
        {"get_events_info", "05 00 DE 03 0A 00 00 00 E8 03", "stored", "20"},
        {"get_events_info", "05 00 DE 03 0A 00 00 00 E8 03", "memory", "1000"},
        // Positions beyond the memory do not wrap into a huge count.
        {"get_events_info", "00 00 F0 FF 0A 00 00 00 05 00", "stored", "0"},
        {"get_keys_sectors", "10 03 08 00 00 00 00 00 00 00 00 00 00 00 00", "memory_kb", "1024"},
        {"get_keys_sectors", "10 03 08 00 00 00 00 00 00 00 00 00 00 00 00", "key_sectors", "3"},
        {"get_ETH_settings", "03 02 01 DC 08 00 0A 01 A8 C0 00 FF FF FF 01 01 A8 C0 EB 01 01 EB FB 27 58 00", "mac",
         "00-08-DC-01-02-03"},
        {"get_ETH_settings", "03 02 01 DC 08 00 0A 01 A8 C0 00 FF FF FF 01 01 A8 C0 EB 01 01 EB FB 27 58 00", "ip",
         "192.168.1.10"},
        {"get_ETH_settings", "03 02 01 DC 08 00 0A 01 A8 C0 00 FF FF FF 01 01 A8 C0 EB 01 01 EB FB 27 58 00",
         "module", "WIZ850io"},
        {"get_ETH_settings", "03 02 01 DC 08 00 0A 01 A8 C0 00 FF FF FF 01 01 A8 C0 EB 01 01 EB FB 27 08 00",
         "module", "НЕ РАБОТАЕТ"},
        // Status groups carry the decoders' texts.
        {"get_status_doors", "01 31 05 0A 0F 00", "door1_mode", "ЗАБЛОКИРОВАНО"},
        {"get_status_doors", "01 31 05 0A 0F 00", "door1_state", "ДВЕРЬ ОТКРЫТА ЗАМОК ОТКРЫТ КНОПКА НАЖАТА"},
        {"get_status_doors", "01 31 05 0A 0F 00", "door2_mode", "ПОЖАР"},
        {"get_status_arm", "80 01 21 1E D0 00 00 00 00 00 00 00 00", "new_events", "1"},
        {"get_status_arm", "80 01 21 1E D0 00 00 00 00 00 00 00 00", "loop1_circuit", "РАЗОМКНУТ"},
        {"get_status_arm", "80 01 21 1E D0 00 00 00 00 00 00 00 00", "loop2_state", "СНЯТ (НЕВЗЯТИЕ)"},
        {"get_st_zones", "01 02", "zone2_state", "НЕВЗЯТИЕ"},
        {"get_st_zones", "01 02", "zone1_readiness", "<absent>"},
        {"get_reader_st", "0F 00 00 00 00 00 00 00 40 CE A9 1A 03 07 0B 00", "button", "03 - НАЖАТА, КЗ"},
        {"get_reader_st", "0F 00 00 00 00 00 00 00 40 CE A9 1A 03 07 0B 00", "card_receiver", "РАЗРЕШИТЬ"},
        {"get_reader_st", "0F 00 00 00 00 00 00 00 40 CE A9 1A 03 07 0B 00", "last_key", "000000000000000F"},
        // ADC reference 1638: a supply of 3.00 V; a loop at 2048 counts reads "> 10 кОм".
        {"get_adc", "66 06 D1 05 00 08 00 08 00 08 00 08 BE 0F", "supply", "3.00 V"},
        {"get_adc", "66 06 D1 05 00 08 00 08 00 08 00 08 BE 0F", "loop1_resistance", "> 10 кОм"},
        {"get_adc", "66 06 D1 05 00 08 00 08 00 08 00 08 BE 0F", "battery_raw", "4030"},
        // Version and serial come with their two bytes swapped.
        {"QD243_get_version", "02 43 00 00 00 29 01 05 00 00", "version", "0243"},
        {"QD243_get_version", "02 43 00 00 00 29 01 05 00 00", "serial", "2901"},
        {"QD243_get_time", "00 00 00 06 0C 00 00", "time", "01-01-10 ВС 12:00:00"},
    };
    for (const auto& c : cases) {
        const TAnswerFields fields = Named(c.cmd, c.payload);
        EXPECT_EQ(FieldText(fields, c.field), c.expected) << c.cmd << " " << c.payload << "\n" << Dump(fields);
    }
}

// Builds a payload for every answer form of every named command and requires non-empty, snake_case
// names that are unique within each form.
TEST(AnswerFields, EveryAnswerFormOfANamedCommandGetsUniqueSnakeCaseNames) {
    const std::regex snake("[a-z][a-z0-9_]*");
    std::set<std::string> named;
    for (std::string_view cmd : qd::NamedCommands()) named.insert(std::string(cmd));
    int forms = 0;
    for (const qd::TQDAnswerFormat& row : qd::AnswerTable()) {
        const std::string name(row.name);
        if (!named.count(name)) continue;
        // A form without a positive fixed length gets a 16-byte payload.
        const int length = row.length > 0 ? row.length : 16;
        std::string payload;
        // Bytes cycle 0x11, 0x22 … 0xFF: i % 15 + 1 runs 1..15, times 0x11. So no byte is zero,
        // and a field that reads a byte shows a non-zero value.
        for (int i = 0; i < length; ++i) payload.push_back(static_cast<char>(0x11 * (i % 15 + 1)));
        const TAnswerFields fields =
            qd::NameAnswerFields(name, Decoded(name, payload)).value_or(TAnswerFields{});
        ASSERT_FALSE(fields.empty()) << name << " " << length;
        std::set<std::string> seen;
        for (const auto& f : fields) {
            EXPECT_TRUE(std::regex_match(f.name, snake)) << name << ": " << f.name;
            EXPECT_TRUE(seen.insert(f.name).second) << name << " " << length << ": twice " << f.name;
        }
        ++forms;
    }
    // Requiring more than thirty forms guards against the loop silently matching no rows.
    EXPECT_GT(forms, 30);
}

// An unknown command, an empty value list, and a name in the wrong case each give no named fields,
// so the caller keeps the positional output. Command lookup is case-sensitive.
TEST(AnswerFields, CommandsWithoutAnEntryOrValuesKeepThePositionalForm) {
    EXPECT_FALSE(qd::NameAnswerFields("read_session", qd::MakeData({1, 2})));
    EXPECT_FALSE(qd::NameAnswerFields("get_time", {}));
    EXPECT_FALSE(qd::NameAnswerFields("GET_TIME", qd::MakeData({1})));
}

// ---- The reports --------------------------------------------------------------------

TEST(DeviceReport, StatusShowsEveryDoorReportedAndTheModelsLoops) {
    // Four door groups (the 12-byte form a four-door controller would send)
    // and four loop groups from a QD2, which has two loops.
    qd::TQDDataArray doors = qd::MakeData({0, 0, 0, 0});
    // Only the fourth door gets a first value of 1, so its decoded mode can be told apart from the
    // other three.
    for (std::size_t i = 0; i < doors.size(); ++i) {
        doors[i].Numbers = {static_cast<int32_t>(i == 3 ? 1 : 0), 0x01, 0};
        qd::DecodeDoorState(doors[i]);
    }
    // Two reader answers are given, for reader 2 and then reader 1, with 16 zero bytes each.
    const std::vector<qd::TReportAnswer> answers = {
        {"get_status_arm", {}, Decoded("get_status_arm", qd::HexToBytes("00 01 11 00 01 11 00 01 11 00 01 11 00"))},
        {"get_status_doors", {}, doors},
        {"get_reader_st", qd::MakeData({2}), Decoded("get_reader_st", std::string(16, '\0'))},
        {"get_reader_st", qd::MakeData({1}), Decoded("get_reader_st", std::string(16, '\0'))},
    };
    // With this model code only two of the four loop groups are kept; with 0 the report keeps them
    // all.
    const qd::TStatusReport r = qd::BuildStatusReport(answers, 0x230F);
    ASSERT_EQ(r.doors.size(), 4u);
    EXPECT_EQ(r.doors[3].number, 4);
    EXPECT_EQ(FieldText(r.doors[3].fields, "mode"), "ЗАБЛОКИРОВАНО");
    EXPECT_EQ(FieldText(r.doors[3].fields, "state"), "ДВЕРЬ ОТКРЫТА ЗАМОК ЗАКРЫТ");
    EXPECT_EQ(r.loops.size(), 2u);
    ASSERT_EQ(r.readers.size(), 2u);
    // Reader 2 was given first, yet reader 1 comes first, so the report does not keep the order of
    // its answers.
    EXPECT_EQ(r.readers[0].number, 1);
    EXPECT_EQ(qd::BuildStatusReport(answers, 0).loops.size(), 4u) << "an unknown model shows every loop sent";
}

// ---- The sub-commands against the simulator ------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool HasLine(const std::string& out, const std::string& line) {
    for (const std::string& l : Lines(out))
        if (l == line) return true;
    return false;
}

// In text, named fields follow the answer line as indented name=value lines. In JSON a "fields"
// object follows the answer, and only on the line of a command that has names.
TEST(CliNamed, QueryPrintsNamesInTextAndFieldsBesideTheAnswerInJson) {
    SimTarget sim;
    const CliResult text = RunCli({"--udp", sim.Target(), "get_version", "get_time", "read_session 1"});
    EXPECT_EQ(text.status, 0) << text.out;
    for (const char* line : {"  answer: $1, $3322, $102, $0, $5209, $2", "  version=3322", "  revision=34",
                             "  model=VI8 (с 13.10.2020)", "  door_config_text=2 ДВЕРИ", "  time=05-03-24 12:00:00",
                             "  time_raw=447336000"})
        EXPECT_TRUE(HasLine(text.out, line)) << line << "\n" << text.out;
    // A command without an entry keeps today's form.
    const auto session = text.out.find("read_session: ");
    ASSERT_NE(session, std::string::npos) << text.out;
    // No '=' after read_session's answer line shows that it got no named fields.
    EXPECT_EQ(text.out.find('=', text.out.find("answer:", session)), std::string::npos) << text.out;

    const CliResult json = RunCli({"--udp", sim.Target(), "--json", "get_time", "read_session 1"});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find(R"("numbers":[]}],"fields":{"time":"05-03-24 12:00:00","time_raw":447336000},"args")"),
              std::string::npos)
        << json.out;
    // One JSON line per command; the second, read_session, must carry no "fields" member.
    EXPECT_EQ(Lines(json.out).size(), 2u);
    EXPECT_EQ(Lines(json.out)[1].find("\"fields\""), std::string::npos) << json.out;
}

// info prints its named fields as bare name=value lines, taken from several commands run in a
// chain against the default simulator.
TEST(CliNamed, InfoShowsTheTopOfTheStatusTab) {
    SimTarget sim;
    const CliResult r = RunCli({"info", "--udp", sim.Target()});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* line :
         {"time=05-03-24 12:00:00", "address_hex=0001", "version=3322", "serial_text=21001 / 0x5209",
          "door_config_text=2 ДВЕРИ", "build_time_raw=436950000", "flash_chip_text=AT45DB041E",
          "new_events_text=Есть новые события", "supply=3.00 V", "input_12v=12.0 V", "battery=2.95 V"})
        EXPECT_TRUE(HasLine(r.out, line)) << line << "\n" << r.out;
}

// Each simulated model must report its own count of loops, zones, doors and readers. The
// alarm-only model reports none of the last three.
TEST(CliNamed, StatusShowsTheModelsRows) {
    const struct {
        qd::sim::TModelKind model;
        std::size_t loops, zones, doors, readers;
    } cases[] = {
        {qd::sim::TModelKind::Vi8, 8, 2, 2, 2},
        {qd::sim::TModelKind::Vi8FourReaders, 8, 2, 2, 4},
        {qd::sim::TModelKind::Di4, 4, 2, 2, 2},
        {qd::sim::TModelKind::AlarmOnly, 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        qd::sim::TControllerConfig config;
        config.model = c.model;
        SimTarget sim(config);
        const CliResult r = RunCli({"status", "--udp", sim.Target(), "--json"});
        EXPECT_EQ(r.status, 0) << r.out;
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
        // The JSON arrays are counted directly, so each count is the number of groups shown for
        // that model.
        EXPECT_EQ(static_cast<std::size_t>(o["loops"].toArray().size()), c.loops) << r.out;
        EXPECT_EQ(static_cast<std::size_t>(o["zones"].toArray().size()), c.zones) << r.out;
        EXPECT_EQ(static_cast<std::size_t>(o["doors"].toArray().size()), c.doors) << r.out;
        EXPECT_EQ(static_cast<std::size_t>(o["readers"].toArray().size()), c.readers) << r.out;
    }
    SimTarget vi8;
    const CliResult text = RunCli({"status", "--udp", vi8.Target()});
    // The text form of status prefixes each field with its group and number, for example loop8_ or
    // reader2_.
    for (const char* line : {"new_events=1", "loop8_circuit=РАЗОМКНУТ", "loop8_resistance=> 10 кОм",
                             "loop1_resistance=4.70 кОм", "zone2_readiness=НЕ ГОТОВА", "door2_mode=НОРМА",
                             "door1_state=ДВЕРЬ ЗАКРЫТА ЗАМОК ЗАКРЫТ", "reader2_button=00 - ОТЖАТА"})
        EXPECT_TRUE(HasLine(text.out, line)) << line << "\n" << text.out;
}

// A NACK for get_fw_id fails only that step. Its error line is printed and the exit status becomes
// 1, but the other fields still appear. build_time, which info shows when that step succeeds, is
// absent.
TEST(CliNamed, AFailedStepIsReportedAndTheRestStillShown) {
    qd::sim::TControllerConfig config;
    config.nacks.push_back({"get_fw_id", 1, 2});
    SimTarget sim(config);
    const CliResult r = RunCli({"info", "--udp", sim.Target()}, true);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(HasLine(r.out, "zelvarprog-cli: get_fw_id: error 2 (NACK2 (неизвестная команда))")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "version=3322")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "battery=2.95 V")) << r.out;
    EXPECT_EQ(r.out.find("build_time"), std::string::npos) << r.out;

    // A new simulator with the same config gives the JSON run the same failure. The error then
    // appears as an entry of "errors" holding the command and its error number.
    SimTarget fresh(config);
    const CliResult json = RunCli({"info", "--udp", fresh.Target(), "--json"});
    EXPECT_NE(json.out.find(R"("errors":[{"cmd":"get_fw_id","error":2,)"), std::string::npos) << json.out;
}

// When get_version fails, no later step runs. The report keeps every member, with empty field,
// loop, zone, door and reader lists and that one error.
TEST(CliNamed, WithoutTheIdentityTheChainStops) {
    qd::sim::TControllerConfig config;
    config.nacks.push_back({"get_version", 1, 2});
    SimTarget sim(config);
    const CliResult r = RunCli({"status", "--udp", sim.Target(), "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(R"("fields":{},"loops":[],"zones":[],"doors":[],"readers":[],"errors":[{"cmd":"get_version")"),
              std::string::npos)
        << r.out;
}

// No target, an extra command after status, and --listen on info are all usage errors.
TEST(CliNamed, InfoAndStatusUsageErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info"}, {"status", "--udp", "127.0.0.1", "get_version"}, {"info", "--udp", "127.0.0.1", "--listen", "5"}}) {
        const CliResult r = RunCli(args, true);
        EXPECT_EQ(r.status, 2) << args.size() << "\n" << r.out;
    }
}

// ---- The schema ---------------------------------------------------------------------

SchemaCheck LoadSchema() {
    QFile file(QStringLiteral(ZP_CLI_SCHEMA));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << ZP_CLI_SCHEMA;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return SchemaCheck(doc.object());
}

// Every line must be one JSON object the schema accepts.
void ExpectValidLines(const SchemaCheck& schema, const std::string& out, const std::string& what) {
    // Empty output fails at once, since otherwise the loop would pass every check without running.
    ASSERT_FALSE(out.empty()) << what;
    for (const std::string& line : Lines(out)) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << what << ": " << line;
        EXPECT_EQ(schema.Validate(doc.object()), "") << what << ": " << line;
    }
}

// The four-reader model and a NACK for get_adc give the outputs four readers and an error entry.
// The query also mixes in a command without names and an unknown command, so their forms are
// checked too.
TEST(CliSchema, RealOutputOfEveryFormIsValid) {
    const SchemaCheck schema = LoadSchema();
    qd::sim::TControllerConfig config;
    config.model = qd::sim::TModelKind::Vi8FourReaders;
    config.nacks.push_back({"get_adc", 1, 3});
    SimTarget sim(config);
    const std::string t = sim.Target();
    ExpectValidLines(schema,
                     RunCli({"--udp", t, "--json", "get_version", "get_time", "get_fw_id", "get_events_info",
                             "get_event_raw", "get_keys_count", "get_status_arm", "get_st_zones", "get_status_doors",
                             "get_reader_st 1", "get_ETH_settings", "get_keys_sectors 0", "get_mode",
                             "read_session 1", "no_such_command", "get_adc"})
                         .out,
                     "query");
    ExpectValidLines(schema, RunCli({"info", "--udp", t, "--json"}).out, "info");
    ExpectValidLines(schema, RunCli({"status", "--udp", t, "--json"}).out, "status");
    const CliResult events = RunCli({"events", "--udp", t, "--last", "5", "--json"});
    EXPECT_EQ(events.status, 0) << events.out;
    // The events JSON must carry "time_shown" beside each record's time.
    EXPECT_NE(events.out.find("\"time_shown\""), std::string::npos) << events.out;
    ExpectValidLines(schema, events.out, "events");
    // Same layout as an answer frame: address 0, sequence 1, command code 0x0D, then four time
    // bytes. The complemented checksum is appended low byte first, and stuffing comes last.
    std::string frame = qd::HexToBytes("00 00 01 0D 40 CE A9 1A");
    const auto fcs = static_cast<uint16_t>(~qd::Fcs16(frame));
    frame.push_back(static_cast<char>(fcs & 0xFF));
    frame.push_back(static_cast<char>(fcs >> 8));
    const CliResult decoded = RunCli({"decode", "--cmd", "get_time", qd::BytesToHex(qd::StuffFrame(frame))});
    EXPECT_EQ(decoded.status, 0) << decoded.out;
    EXPECT_NE(decoded.out.find(R"("fields":{"time":"05-03-24 12:00:00")"), std::string::npos) << decoded.out;
    ExpectValidLines(schema, decoded.out, "decode");
}

// Each object breaks one rule of the schema. A non-empty message from Validate means the object
// was refused; "other" is not an accepted report name.
TEST(CliSchema, TheCheckRefusesWhatTheSchemaForbids) {
    const SchemaCheck schema = LoadSchema();
    const char* bad[] = {
        R"({"error":0,"length":0})",                                             // no answer
        R"({"error":0,"length":0,"answer":[],"fields":{"Time":1}})",             // not snake_case
        R"({"error":0,"length":0,"answer":[],"fields":{"time":{"a":1}}})",       // nested value
        R"({"error":0,"length":-1,"answer":[]})",                                // below the minimum
        R"({"report":"info","address":1,"sender":"","fields":{},"errors":[],"x":1})",  // unknown member
        R"({"report":"other","address":1,"sender":"","fields":{},"errors":[]})",
    };
    for (const char* json : bad)
        EXPECT_NE(schema.Validate(QJsonDocument::fromJson(json).object()), "") << json;
}

}  // namespace
