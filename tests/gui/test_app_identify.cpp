// Connecting to simulated controllers over UDP identifies each model: the
// type list, the "???" and "AA" labels, the door configuration label, and the
// pages that follow the model.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "app/channel_panel.h"
#include "app/log_windows.h"
#include "app/sim_thread.h"
#include "gui_test_util.h"
#include "sim/sim_server.h"

namespace {

using guitest::TWindowFixture;
using guitest::WaitUntil;
using qd::sim::TModelKind;

struct TIdentifyCase {
    TModelKind model;
    const char* address;  // as typed into CB_A485
    uint16_t code;        // the current version code afterwards
    const char* typeText; // CB_QDType
    bool unknown;         // "???"
};

class IdentifyTest : public TWindowFixture, public ::testing::WithParamInterface<TIdentifyCase> {};

TEST_P(IdentifyTest, ConnectingOverUdpIdentifiesTheModel) {
    const TIdentifyCase& c = GetParam();
    app::TSimThread sim;
    qd::sim::TControllerConfig config;
    config.model = c.model;
    config.address = c.model == TModelKind::Qd243 ? 5 : 0x0105;
    std::string error;
    uint16_t port = 0;
    sim.Run([&](qd::sim::TSimServer& server) {
        server.Add(config);
        if (server.StartUdp("127.0.0.1", 0, error)) port = server.UdpPort();
    });
    ASSERT_NE(port, 0) << error;

    app::TFormMain& form = Open();
    app::TChannelPanel* panel = form.ChannelPanel();
    panel->CB_NETCOM->setCurrentIndex(1);
    panel->CB_NETCOMChange(1);
    panel->AddIpa(QStringLiteral("127.0.0.1"), true);
    panel->Edit_IPP->setText(QString::number(port));
    panel->Edit_IPPEditingDone();
    panel->CB_A485->setEditText(QString::fromLatin1(c.address));
    emit panel->CB_A485->lineEdit()->editingFinished();
    panel->CB_Connected->setChecked(true);
    ASSERT_TRUE(form.IsConnected()) << Text("Label_Status1").toStdString();

    ASSERT_TRUE(WaitUntil([&] { return form.VersionCode() == c.code; })) << std::hex << form.VersionCode() << " " << Text("Label_Status0").toStdString() << " | "
        << form.Form2()->Log()->toPlainText().toStdString() << " | " << (form.Sinks().MessagesHistory().empty() ? "" : form.Sinks().MessagesHistory().back());
    EXPECT_EQ(panel->CB_QDType->currentText(), QString::fromUtf8(c.typeText));
    EXPECT_EQ(panel->Label_UnknownQDType->isVisibleTo(panel), c.unknown);
    EXPECT_FALSE(panel->Label_QDTypeAA->isVisibleTo(panel));
    EXPECT_FALSE(panel->CB_QDType->isEnabled()) << "the type is chosen by hand only while disconnected";

    const bool qd243 = c.model == TModelKind::Qd243;
    EXPECT_EQ(form.PageControl()->isTabVisible(app::tabEvents), !qd243);
    EXPECT_EQ(form.PageControl()->isTabVisible(app::tabSettings), !qd243);
}

INSTANTIATE_TEST_SUITE_P(
    Models, IdentifyTest,
    ::testing::Values(TIdentifyCase{TModelKind::Vi8, "0105", 0x3322, "VI8", false},
                      TIdentifyCase{TModelKind::Vi8FourReaders, "0105", 0x3422, "VI8 (4 считывателя)", true},
                      TIdentifyCase{TModelKind::Qd6, "0105", 0x5322, "QD6", false},
                      TIdentifyCase{TModelKind::Di4, "0105", 0x4322, "DI4", false},
                      TIdentifyCase{TModelKind::Qd2, "0105", 0x230F, "QD2", false},
                      TIdentifyCase{TModelKind::AlarmOnly, "0105", 0x0003, "", false},
                      TIdentifyCase{TModelKind::Qd243, "05", 0x0243, "QD2.43", false}));

}  // namespace
