// A controller behind an Ethernet gateway that answers from another port of
// its address: the window identifies it and reads from it as from any other.
#include <QCheckBox>

#include "gui_test_util.h"
#include "sim_window.h"

namespace {

using guitest::ConnectWindow;
using guitest::EngineIdle;
using guitest::SimVersionCode;
using guitest::StartSimUdp;
using guitest::WaitUntil;

class UdpGateway : public guitest::TWindowFixture {
protected:
    app::TSimThread sim_;
};

TEST_F(UdpGateway, AnswersFromAnotherPortReachTheWindow) {
    qd::sim::TControllerConfig config;
    config.model = qd::sim::TModelKind::Vi8;
    config.address = 0x0105;
    config.events = 0;
    sim_.Run([](qd::sim::TSimServer& server) { server.SetAnswerFromOtherPort(true); });
    std::string error;
    const uint16_t port = StartSimUdp(sim_, config, error);
    ASSERT_NE(port, 0) << error;
    app::TFormMain& form = Open();
    ASSERT_TRUE(ConnectWindow(form, port, QStringLiteral("0105")));
    const uint16_t code = SimVersionCode(sim_);
    ASSERT_TRUE(WaitUntil([&] { return form.VersionCode() == code && EngineIdle(form); }, 10000))
        << std::hex << form.VersionCode() << " " << Text("Label_Status0").toStdString();
    EXPECT_NE(Text("Label_Status0"), QStringLiteral("Таймаут при ожидании ответа"));
}

}  // namespace
