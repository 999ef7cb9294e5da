#include "app/demo.h"

#include <QComboBox>

#include "app/channel_panel.h"
#include "app/form_main.h"
#include "app/settings_file.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "keyspage/form_add_keys.h"
#include "keyspage/key_dialogs.h"
#include "sim/sim_desk_reader.h"
#include "protocol/qd_channel.h"
#include "sim/sim_server.h"

namespace app {

TDemo::TDemo() = default;

TDemo::~TDemo() = default;

bool TDemo::Start(QString& error) {
    qd::sim::TControllerConfig vi8;
    vi8.model = qd::sim::TModelKind::Vi8;
    vi8.address = kVi8Address;
    vi8.index = 0;
    vi8.keys = kVi8Keys;
    vi8.events = 300;
    vi8.eventEverySec = 20;  // a key at reader 1 every 20 s: the events tab shows them arrive

    qd::sim::TControllerConfig di4;
    di4.model = qd::sim::TModelKind::Di4;
    di4.address = kDi4Address;
    di4.index = 1;
    di4.keys = 5;

    qd::sim::TControllerConfig qd243;
    qd243.model = qd::sim::TModelKind::Qd243;
    qd243.address = kQd243Address;
    qd243.index = 2;

    std::string why;
    bool ok = false;
    sim_.Run([&](qd::sim::TSimServer& server) {
        // A card already read at reader 1, so the reader test has something to show.
        server.Add(vi8).PresentKeyAt(qd::TSteadyClock().NowMs(), 1, kDemoCard);
        server.Add(di4);
        server.Add(qd243);
        ok = server.StartUdp("127.0.0.1", 0, why);
        port_ = server.UdpPort();
        // A desktop card reader beside the controllers, presenting a card
        // every few seconds (it lives and dies with the server).
        auto* reader = new qd::sim::TDeskReader(&server);
        std::string readerWhy;
        if (reader->Start({}, readerWhy)) {
            reader->PresentInTurn({"0012345678", "00ABCDEF01", "0000C0FFEE"}, kReaderPeriodMs);
            readerPath_ = QString::fromStdString(reader->Path());
        }
    });
    if (!ok) error = QString::fromStdString(why);
    return ok;
}

void TDemo::PrepareFiles(const TProgramFiles& files) {
    WriteFileAtomically(files.A485List(), "0001\n0002\n03\n", nullptr);
    WriteFileAtomically(files.IpaList(), "127.0.0.1\n", nullptr);
}

void TDemo::Connect(TFormMain& form) const {
    form.ChannelPanel()->ConnectTo(QStringLiteral("127.0.0.1"), QString::number(Port()));
    // The VI8 becomes the current controller (identified, clock set).
    form.ChannelPanel()->CB_A485->setEditText(QStringLiteral("%1").arg(kVi8Address, 4, 16, QLatin1Char('0')).toUpper());
    form.Search()->ApplyCurrentAddress();
    if (!readerPath_.isEmpty() && form.KeyDialogs()) form.KeyDialogs()->Reader()->AddSessionPort(readerPath_);
    form.SearchLog(QStringLiteral("Демонстрационный режим: VI8 (адрес 0001), DI4 (0002) и QD2.43 (03) на 127.0.0.1:%1")
                       .arg(Port()));
}

}  // namespace app
