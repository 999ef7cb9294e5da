// The Ethernet record to and from the page's texts, the memory split texts,
// the reset mask, and the programs of the network utilities.
#include "settings/eth_logic.h"
#include "settings/net_diag_logic.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace app {
namespace {

// Wraps each number as the value of a data item, leaving its other fields default, which is the
// form in which the readers take an answer.
qd::TQDDataArray Values(std::initializer_list<uint64_t> values) {
    qd::TQDDataArray a;
    for (uint64_t v : values) a.push_back(qd::TQDDataItem{{}, {}, {}, v});
    return a;
}

// A form that passes every check. Each bad-field case below changes one field of it, so the
// message can only come from that field.
eth::TEthForm GoodForm() {
    eth::TEthForm f;
    f.mac = "FE-DC-BA-98-76-54";
    f.ip = "192.168.1.10";
    f.mask = "255.255.255.0";
    f.gateway = "192.168.1.1";
    f.group = "235.1.1.235";
    f.port = "10235";
    return f;
}

TEST(EthRecord, FormBecomesTheEightValuesAndReadsBackTheSame) {
    eth::TEthForm f = GoodForm();
    f.receiveFire = f.present = true;
    const auto args = eth::EthWriteArgs(f);
    ASSERT_TRUE(std::holds_alternative<std::vector<uint64_t>>(args));
    const auto& v = std::get<std::vector<uint64_t>>(args);
    EXPECT_EQ(v, (std::vector<uint64_t>{0x7654, 0xFEDCBA98, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 0xEB0101EB, 10235,
                                        0x0A}));
    // The read side is given flags 0x5A rather than the 0x0A written, and it returns them as read,
    // bits beyond the two checkboxes included.
    const auto shown = eth::EthShown(Values({0x7654, 0xFEDCBA98, 0xC0A8010A, 0xFFFFFF00, 0xC0A80101, 0xEB0101EB,
                                             10235, 0x5A}));
    EXPECT_EQ(shown.mac, f.mac);
    EXPECT_EQ(shown.ip, f.ip);
    EXPECT_EQ(shown.mask, f.mask);
    EXPECT_EQ(shown.gateway, f.gateway);
    EXPECT_EQ(shown.group, f.group);
    EXPECT_EQ(shown.port, f.port);
    EXPECT_EQ(shown.flags, 0x5A);
    // Five values: MAC and the first three addresses only.
    const auto part = eth::EthShown(Values({0x0203, 0x0008DC01, 1, 2, 3}));
    EXPECT_EQ(part.mac, "00-08-DC-01-02-03");
    EXPECT_FALSE(part.group || part.port || part.flags);
    // Four values are too few even for the MAC.
    EXPECT_FALSE(eth::EthShown(Values({1, 2, 3, 4})).mac);
}

TEST(EthRecord, LenientSpellingsAreTaken) {
    // The IP parser trims outer spaces and takes the letters ю and Ю where a dot goes.
    EXPECT_EQ(eth::ParseIp(" 192ю168Ю1.10 "), 0xC0A8010Au);
    // The MAC parser takes colons, lower case and one-digit groups. Both "0" and a blank give
    // zero.
    EXPECT_EQ(eth::ParseMac("fe:dc:ba:98:76:54"), 0xFEDCBA987654u);
    EXPECT_EQ(eth::ParseMac("0"), 0u);
    EXPECT_EQ(eth::ParseMac(" "), 0u);
    EXPECT_EQ(eth::ParseMac("0-8-dc-1-2-3"), 0x0008DC010203u);
    EXPECT_EQ(eth::ParsePort("65535"), 65535);
}

// The first bad field in the order MAC, IP, mask, gateway, group, port decides the message.
TEST(EthRecord, BadFieldsGiveTheMessageOfTheFirst) {
    // Each case points at one field through a member pointer and sets only that field, so one loop
    // covers every field.
    const struct {
        QString eth::TEthForm::*field;
        QString text;
        QString message;
    } cases[] = {
        {&eth::TEthForm::ip, "192.168.1", "Ошибка в адресе \"192.168.1\""},
        {&eth::TEthForm::ip, "192.168.1.256", "Ошибка в адресе \"192.168.1.256\""},
        {&eth::TEthForm::mask, "1.2.3.4.5", "Ошибка в адресе \"1.2.3.4.5\""},
        {&eth::TEthForm::gateway, "1.2.3.0004", "Ошибка в адресе \"1.2.3.0004\""},
        {&eth::TEthForm::group, "1.2.-3.4", "Ошибка в адресе \"1.2.-3.4\""},
        {&eth::TEthForm::group, "1..3.4", "Ошибка в адресе \"1..3.4\""},
        {&eth::TEthForm::mac, "00-08-DC-01-02", "Ошибка в адресе \"00-08-DC-01-02\""},
        {&eth::TEthForm::mac, "00-08-DC-01-02-100", "Ошибка в адресе \"00-08-DC-01-02-100\""},
        {&eth::TEthForm::mac, "00-08-DC-01-02-0G", "Ошибка в адресе \"00-08-DC-01-02-0G\""},
        {&eth::TEthForm::port, "abc", "Ошибка в номере порта \"abc\""},
        {&eth::TEthForm::port, "70000", "Ошибка в номере порта \"70000\""},
        {&eth::TEthForm::port, "0", "Ошибка в номере порта \"0\""},
    };
    // The address cases cover too few and too many parts, an octet above 255, a four-digit octet,
    // a sign and an empty part. The MAC cases cover five groups, a group above FF and a non-hex
    // digit. The port must be a number from 1 to 65535.
    for (const auto& c : cases) {
        eth::TEthForm f = GoodForm();
        f.*c.field = c.text;
        if (c.field != &eth::TEthForm::port) f.port = "x";  // a later bad field does not win
        const auto args = eth::EthWriteArgs(f);
        ASSERT_TRUE(std::holds_alternative<eth::TEthError>(args)) << c.text.toStdString();
        EXPECT_EQ(std::get<eth::TEthError>(args).text, c.message);
    }
}

TEST(EthRecord, ModuleLabelFollowsTheFlags) {
    const struct {
        uint16_t flags;
        bool shown;
        const char* text;
        QColor colour;
    } cases[] = {{0x58, true, "WIZ850io", QColor(Qt::darkGreen)}, {0x18, true, "WIZ820io", QColor(Qt::darkGreen)},
                 {0x08, true, "НЕ РАБОТАЕТ", QColor(Qt::red)},     {0x48, true, "НЕ РАБОТАЕТ", QColor(Qt::red)},
                 {0x50, false, "", QColor()}};
    // In these cases the label shows only with 0x08 set. With 0x10 also set it names the module,
    // 0x40 choosing WIZ850io over WIZ820io; without 0x10 it reads as not working, in red.
    for (const auto& c : cases) {
        const auto label = eth::ModuleLabel(c.flags);
        EXPECT_EQ(label.shown, c.shown) << c.flags;
        EXPECT_EQ(label.text, QString::fromUtf8(c.text)) << c.flags;
        EXPECT_EQ(label.colour, c.colour) << c.flags;
    }
}

TEST(MemorySplit, TextsOfASevenValueAnswer) {
    // The first value gives the memory size, which only the current text shows. The other six give
    // sectors, keys and events as pairs of used and total.
    const auto a = Values({0x10, 3, 8, 40, 12288, 100, 20480});
    EXPECT_EQ(eth::SectorsNowText(a), "Память: 1024КБ    Сектора для ключей: 3 из 8     Ключей: 40 из 12288     "
                                      "Событий: 100 из 20480");
    EXPECT_EQ(eth::SectorsNextText(a), "Сектора для ключей: 3 из 8     Ключей: 40 из 12288     Событий: 100 из 20480");
    // A two-value answer gives an empty text, not a partial one.
    EXPECT_EQ(eth::SectorsNowText(Values({1, 2})), "");
}

TEST(FactoryReset, MaskAndCommandByRevision) {
    const struct {
        eth::TResetGroups groups;
        int revision;
        const char* name;
        uint64_t mask;
    } cases[] = {
        {{.readers = true}, 7, "reset_settings", 0x02},
        {{.readers = true}, 0x22, "reset_settings2", 0x0202},
        {{.loops = true, .outputs = true, .doors = true}, 9, "reset_settings2", 0x0D},
        {{.ethernet = true}, 0x22, "reset_settings2", 0x100},
        {{.loops = true, .ethernet = true}, 8, "reset_settings", 0x01},
    };
    // Revisions 7 and 8 get the older command; 9 and 0x22 get the newer one. In the older command
    // loops are 0x01 and readers 0x02, and Ethernet is dropped. At revision 0x22 readers also set
    // 0x200 and Ethernet sets 0x100. Loops, outputs and doors together give 0x0D.
    for (const auto& c : cases) {
        const auto cmd = eth::ResetCommand(c.groups, c.revision);
        EXPECT_STREQ(cmd.name, c.name);
        EXPECT_EQ(cmd.mask, c.mask) << c.name << " " << c.revision;
    }
}

TEST(NetDiag, AddressesAndProgramsFound) {
    // Outer spaces are trimmed and leading zeros dropped from each octet. Unlike ParseIp, this
    // refuses the letter ю, as well as signs, letters, an empty text and a wrong number of octets.
    EXPECT_EQ(netdiag::DiagAddress(" 192.168.001.010 "), "192.168.1.10");
    for (const char* bad : {"192.168.1.300", "192.168.1", "1.2.3.4.5", "a.b.c.d", "192ю168.1.1", "", "1.2.3.+4"})
        EXPECT_FALSE(netdiag::DiagAddress(QString::fromUtf8(bad))) << bad;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes a one-line shell script with the owner's execute bit set, so the search has an
    // executable file to find.
    const auto makeTool = [&](const QString& folder, const QString& name) {
        QDir().mkpath(folder);
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    const QString bin = dir.path() + "/bin", sbin = dir.path() + "/sbin";
    makeTool(bin, "ping");
    makeTool(sbin, "ip");
    makeTool(bin, "traceroute");
    QFile plain(bin + "/tracepath");  // not executable: not taken
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    using netdiag::TDiagRun;
    using netdiag::TDiagTool;
    // PlanRun searches the colon-separated path list and then the list of system folders.
    const auto run = [&](TDiagTool tool, const QString& path, const QStringList& system) {
        return netdiag::PlanRun(tool, "10.0.0.1", path, system);
    };
    // A folder in the list that does not exist is skipped. Ping is given a count of four before
    // the address.
    auto ping = run(TDiagTool::Ping, "/nonexistent:" + bin, {});
    ASSERT_TRUE(std::holds_alternative<TDiagRun>(ping));
    EXPECT_EQ(std::get<TDiagRun>(ping).program, bin + "/ping");
    EXPECT_EQ(std::get<TDiagRun>(ping).arguments, (QStringList{"-c", "4", "10.0.0.1"}));
    // ip is reachable only through the system folders, where sbin is listed, and it runs as ip
    // neigh show for the address.
    auto arp = run(TDiagTool::Arp, bin, {sbin});
    ASSERT_TRUE(std::holds_alternative<TDiagRun>(arp));
    EXPECT_EQ(std::get<TDiagRun>(arp).arguments, (QStringList{"neigh", "show", "10.0.0.1"}));
    // tracepath exists but is not executable, so traceroute in the same folder is taken.
    auto trace = run(TDiagTool::Trace, bin, {});
    ASSERT_TRUE(std::holds_alternative<TDiagRun>(trace));
    EXPECT_EQ(std::get<TDiagRun>(trace).program, bin + "/traceroute");

    // When no program is found, the result is a message naming the program and the package to
    // install. For Trace the message names tracepath.
    EXPECT_EQ(std::get<QString>(run(TDiagTool::Ping, "", {})), "Программа ping не найдена. Установите пакет iputils-ping.");
    EXPECT_EQ(std::get<QString>(run(TDiagTool::Arp, bin, {})), "Программа ip не найдена. Установите пакет iproute2.");
    EXPECT_EQ(std::get<QString>(run(TDiagTool::Trace, "", {})),
              "Программа tracepath не найдена. Установите пакет iputils-tracepath.");
}

}  // namespace
}  // namespace app

// Where the channel should follow a controller after a write: only when it
// talks to the controller's own address, and only what moved.
TEST(EthLogic, MovedTargetFollowsOnlyTheControllersOwnAddress) {
    // The channel talks to kOld on port 10235. kGateway is a read address that differs from the
    // channel's.
    constexpr uint32_t kOld = 0x7F000001, kNew = 0x7F000003, kGateway = 0xC0A80165;
    const qd::TUdpTarget channel{kOld, 10235};
    const struct {
        uint32_t readIp;
        std::optional<uint16_t> readPort;
        uint32_t newIp;
        uint16_t newPort;
        std::optional<qd::TUdpTarget> moved;
    } cases[] = {
        {kOld, 10235, kNew, 10235, qd::TUdpTarget{kNew, 10235}},
        {kOld, 10235, kOld, 10300, qd::TUdpTarget{kOld, 10300}},
        {kOld, 10235, kOld, 10235, std::nullopt},           // written as it was
        {kGateway, 10235, kNew, 10235, std::nullopt},       // the channel reaches it through a gateway
        {kOld, 20000, kOld, 10300, std::nullopt},           // its port is forwarded: the channel's stays
        {kOld, std::nullopt, kNew, 10300, qd::TUdpTarget{kNew, 10235}},
    };
    // The address moves only when the address read from the controller equals the channel's. The
    // port moves only when the read port equals the channel's; with no read port the address moves
    // and the channel keeps 10235. Writing the values unchanged gives no move.
    for (const auto& c : cases)
        EXPECT_EQ(app::eth::MovedTarget(channel, c.readIp, c.readPort, c.newIp, c.newPort), c.moved)
            << std::hex << c.readIp << " " << c.newIp << std::dec << " " << c.newPort;
}
