// Connecting to simulated controllers over UDP identifies each model: the
// type list, the "???" and "AA" labels, the door configuration label, and the
// pages that follow the model.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <ostream>
#include <string>

#include "app/channel_panel.h"
#include "app/log_windows.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "sim_window.h"
#include "sim/sim_server.h"

namespace {

using guitest::TWindowFixture;
using guitest::ConnectWindow;
using guitest::StartSimUdp;
using guitest::WaitUntil;
using qd::sim::TModelKind;

struct TIdentifyCase {
    TModelKind model;
    const char* address;  // as typed into CB_A485
    uint16_t code;        // the current version code afterwards
    const char* typeText; // CB_QDType
    bool unknown;         // "???"
    const char* door;     // Label_QDMode, empty when hidden
};
void PrintTo(const TIdentifyCase& c, std::ostream* os) {
    *os << "code " << std::hex << c.code << std::dec << " at " << c.address;
}

class IdentifyTest : public TWindowFixture, public ::testing::WithParamInterface<TIdentifyCase> {};

TEST_P(IdentifyTest, ConnectingOverUdpIdentifiesTheModel) {
    const TIdentifyCase& c = GetParam();
    app::TSimThread sim;
    qd::sim::TControllerConfig config;
    config.model = c.model;
    config.address = c.model == TModelKind::Qd243 ? 5 : 0x0105;
    std::string error;
    const uint16_t port = StartSimUdp(sim, config, error);
    ASSERT_NE(port, 0) << error;

    app::TFormMain& form = Open();
    app::TChannelPanel* panel = form.ChannelPanel();
    ASSERT_TRUE(ConnectWindow(form, port, QString::fromLatin1(c.address)));

    ASSERT_TRUE(WaitUntil([&] { return form.VersionCode() == c.code; }))
        << std::hex << form.VersionCode() << " " << Text("Label_Status0").toStdString();
    // The door label of a QD2.43 comes with the answer to QD243_get_mode that follows.
    WaitUntil([&] { return panel->Label_QDMode->isVisibleTo(panel) == (*c.door != 0); }, 2000);
    EXPECT_EQ(panel->CB_QDType->currentText(), QString::fromUtf8(c.typeText));
    EXPECT_EQ(panel->Label_UnknownQDType->isVisibleTo(panel), c.unknown);
    EXPECT_FALSE(panel->Label_QDTypeAA->isVisibleTo(panel));
    // The door configuration of the answer (the simulator's default mode); hidden without one.
    EXPECT_EQ(panel->Label_QDMode->isVisibleTo(panel) ? panel->Label_QDMode->text() : QString(),
              QString::fromUtf8(c.door));
    EXPECT_EQ(panel->Label_Mode->isVisibleTo(panel), *c.door != 0);
    EXPECT_FALSE(panel->CB_QDType->isEnabled()) << "the type is chosen by hand only while disconnected";

    const bool qd243 = c.model == TModelKind::Qd243;
    EXPECT_EQ(form.IsTabShown(app::tabEvents), !qd243);
    EXPECT_EQ(form.IsTabShown(app::tabSettings), !qd243);
}

// A get_version completion as the engine reports it: address, code, 24-bit, 8-bit, serial.
qd::TQueryDone VersionAnswer(uint16_t code) {
    qd::TQueryDone done;
    done.Done = true;
    done.CmdName = "get_version";
    done.Group = 0;
    done.Address = 1;
    done.Answer = qd::MakeData({uint32_t{1}, uint32_t{code}, uint32_t{0}, uint32_t{0}, uint32_t{12345}});
    return done;
}

class ModelViewTest : public TWindowFixture {};

TEST_F(ModelViewTest, MarkerBitShowsAaAndIsClearedFromTheCode) {
    app::TFormMain& form = Open();
    form.OnQueryDone(VersionAnswer(0xB320));
    EXPECT_EQ(form.VersionCode(), 0x3320);
    EXPECT_TRUE(Control<QLabel>("Label_QDTypeAA")->isVisibleTo(&form));
    EXPECT_FALSE(Control<QLabel>("Label_UnknownQDType")->isVisibleTo(&form));
    EXPECT_EQ(Control<QComboBox>("CB_QDType")->currentText(), QStringLiteral("VI8"));

    // An unknown code of a known family: "???" and no type; the marker goes with the next answer.
    form.OnQueryDone(VersionAnswer(0x3399));
    EXPECT_FALSE(Control<QLabel>("Label_QDTypeAA")->isVisibleTo(&form));
    EXPECT_TRUE(Control<QLabel>("Label_UnknownQDType")->isVisibleTo(&form));
    EXPECT_EQ(Control<QComboBox>("CB_QDType")->currentText(), QStringLiteral("VI8"));
}

TEST_F(ModelViewTest, TypeChosenByHandWhileDisconnectedRebuildsThePages) {
    app::TFormMain& form = Open();
    std::vector<uint16_t> changes;
    QObject::connect(&form, &app::TFormMain::modelChanged, [&](uint16_t code) { changes.push_back(code); });
    auto* type = Control<QComboBox>("CB_QDType");
    ASSERT_TRUE(type->isEnabled());

    form.CB_QDTypeChange(6);  // "QD2.43"
    EXPECT_EQ(form.VersionCode(), 0x0243);
    EXPECT_FALSE(form.IsTabShown(app::tabEvents));
    EXPECT_FALSE(form.IsTabShown(app::tabSettings));
    EXPECT_FALSE(Control<QCheckBox>("CB_RC4")->isEnabled());

    form.CB_QDTypeChange(0);  // "VI8"
    EXPECT_EQ(form.VersionCode(), 0x3320);
    EXPECT_TRUE(form.IsTabShown(app::tabEvents));
    EXPECT_TRUE(form.IsTabShown(app::tabSettings));
    EXPECT_EQ(changes, (std::vector<uint16_t>{0x0243, 0x3320}));
    // Chosen by hand: door configuration 2.
    EXPECT_EQ(Text("Label_QDMode"), QStringLiteral("2 ДВЕРИ"));

    // Text typed instead of an item: hexadecimal from its first four characters.
    type->setEditText(QStringLiteral("5322xyz"));
    form.CB_QDTypeEditingDone();
    EXPECT_EQ(form.VersionCode(), 0x5322);
}

TEST_F(ModelViewTest, TwoWindowsInOneProcessKeepTheirOwnModels) {
    app::TFormMain& first = Open();
    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    app::TProgramFiles otherFiles = files_;
    otherFiles.dir = otherDir.path();
    app::TFormMain second(otherFiles, std::make_unique<app::TScriptedDialogs>(dialogs_));
    const app::IMainHost& firstHost = first;
    const app::IMainHost& secondHost = second;

    first.CB_QDTypeChange(6);                 // "QD2.43" by hand
    second.OnQueryDone(VersionAnswer(0x3420));  // a four-reader VI8 answers the second window
    EXPECT_EQ(firstHost.Model().Code(), 0x0243);
    EXPECT_TRUE(firstHost.Model().ChosenByHand());
    EXPECT_EQ(secondHost.Model().Code(), 0x3420);
    EXPECT_FALSE(secondHost.Model().ChosenByHand());
    EXPECT_EQ(secondHost.Model().Caps(qd::cap_Readers), 4);
    EXPECT_FALSE(first.IsTabShown(app::tabSettings));
    EXPECT_TRUE(second.IsTabShown(app::tabSettings));

    // The first window's change of model leaves the second alone.
    first.CB_QDTypeChange(4);  // "QD2"
    EXPECT_EQ(firstHost.Model().Caps(qd::cap_Loops), 2);
    EXPECT_EQ(secondHost.Model().Code(), 0x3420);
    EXPECT_EQ(secondHost.Model().Caps(qd::cap_Loops), 8);
}

TEST_F(ModelViewTest, EncryptionBoxFollowsTheModelOnlyWithATable) {
    // A permutation of 0..63 as 128 hexadecimal digits.
    QString table;
    for (int i = 0; i < 64; ++i) table += QStringLiteral("%1").arg((i * 5 + 3) % 64, 2, 16, QLatin1Char('0'));
    for (const bool withTable : {false, true}) {
        SCOPED_TRACE(withTable);
        WriteSettings(withTable ? QStringLiteral("RC4Table=") + table + QLatin1Char('\n') : QString());
        app::TFormMain& form = Open();
        auto* rc4 = Control<QCheckBox>("CB_RC4");
        form.CB_QDTypeChange(4);  // QD2 0x2320: revision 0x20 supports encryption
        EXPECT_EQ(rc4->isEnabled(), withTable);
        EXPECT_FALSE(rc4->toolTip().isEmpty());
        rc4->setChecked(true);
        EXPECT_EQ(form.EncryptionOn(), withTable);
        EXPECT_EQ(form.Engine().Encryption(), withTable);
        form.CB_QDTypeChange(1);  // VI8 with four readers 0x3420: no encryption
        EXPECT_FALSE(rc4->isEnabled());
        EXPECT_FALSE(form.Engine().Encryption());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, IdentifyTest,
    ::testing::Values(TIdentifyCase{TModelKind::Vi8, "0105", 0x3322, "VI8", false, "2 ДВЕРИ"},
                      TIdentifyCase{TModelKind::Vi8FourReaders, "0105", 0x3422, "VI8 (4 считывателя)", true, "2 ДВЕРИ"},
                      TIdentifyCase{TModelKind::Qd6, "0105", 0x5322, "QD6", false, "2 ДВЕРИ"},
                      TIdentifyCase{TModelKind::Di4, "0105", 0x4322, "DI4", false, "2 ДВЕРИ"},
                      TIdentifyCase{TModelKind::Qd2, "0105", 0x230F, "QD2", false, "1 ДВЕРЬ"},
                      // An 8-byte answer: the alarm-only model, known to the model table, not in the type list.
                      TIdentifyCase{TModelKind::AlarmOnly, "0105", 0x0003, "", false, ""},
                      TIdentifyCase{TModelKind::Qd243, "05", 0x0243, "QD2.43", false, "2 ДВЕРИ"}),
    [](const ::testing::TestParamInfo<TIdentifyCase>& p) {
        char name[16];
        std::snprintf(name, sizeof name, "Code%04X", static_cast<unsigned>(p.param.code));
        return std::string(name);
    });

}  // namespace
