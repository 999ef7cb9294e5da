// A stand-in for the main window around the search: a real engine, the
// CB_A485 box and the "AA" label in one window, and a record of what the
// search asked of the window. Completions of group 0 go to the search as the
// window's dispatch sends them.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "qt_wait.h"

#include "app/main_host.h"
#include "app/search_logic.h"
#include "app/page_search.h"
#include "app/search_panel.h"
#include "protocol/qd_engine.h"
#include "widgets/string_grid.h"

namespace search_test {

// A QApplication for the whole program, made on the offscreen platform
// unless the program's own main() has made one already.
class TLazyApp : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[8] = "search";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
inline ::testing::Environment* const kLazyApp = ::testing::AddGlobalTestEnvironment(new TLazyApp);

inline bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

using qtwait::WaitUntil;

class THost final : public app::IMainHost {
public:
    struct TModel {
        uint16_t code;
        int doorConfig;
    };

    // The engine runs without retries, so a late answer is a miss: the clock
    // is a fake one on a scripted line, and one that skips stalls of the
    // process (qtwait::TRunningClock) against the simulator on real time.
    explicit THost(qd::IClock& clock) : engine(clock, [this](const qd::TQueryDone& d) { OnDone(d); }) {
        window.setObjectName(QStringLiteral("FormMain"));
        box = new QComboBox(&window);
        box->setObjectName(QStringLiteral("CB_A485"));
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        aa = new QLabel(QStringLiteral("AA"), &window);
        aa->setObjectName(QStringLiteral("Label_QDTypeAA"));
        aa->setVisible(false);
        search = std::make_unique<app::TSearchLogic>(*this);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(box);
        layout->addWidget(aa);
        layout->addWidget(search->panel());
        layout->addWidget(search->page());
        engine.SetRetries(0);
    }
    ~THost() override {
        search.reset();
        engine.SetChannel(nullptr);
    }

    // ---- controls, found by their names as a user of the window would
    app::TSearchPanel& Panel() const { return *search->panel(); }
    widgets::TStringGrid& Grid() const {
        return *window.findChild<widgets::TStringGrid*>(QStringLiteral("SG_FoundAddresses"));
    }
    template <class T>
    T* Control(const char* name) const {
        return window.findChild<T*>(QLatin1String(name));
    }
    QStringList Log() const { return search->page()->Lines(); }
    int Rows() const { return Grid().DataRowCount(); }
    QStringList Row(int dataRow) const { return Grid().RowCells(Grid().FixedRows() + dataRow); }

    // ---- IMainHost
    qd::TQDEngine& Engine() override { return engine; }
    void ShowStatus(int line, const QString& text) override { status[line == 2 ? 1 : 0] = text; }
    void DebugLog(const QString& line) override { debug << line; }
    void ShowModelMarker(bool visible) override { aa->setVisible(visible); }
    void SearchLog(const QString& line) override { search->page()->AppendLine(line); }
    const qd::TCurrentModel& Model() const override { return model; }
    qd::TChannelKind ChannelKind() const override { return kind; }
    bool DecimalA485() const override { return decimal; }
    bool IsLoading() const override { return false; }
    bool IsConnected() const override { return engine.IsChannelOpen(); }
    int PageMode() const override { return app::pmSearch; }
    int PollInterval() const override { return 1000; }
    void SetPollInterval(int) override {}
    qd::TDateTime Now() const override { return qd::NowDateTime(); }
    void MessageLog(const QString& line) override { messages << line; }
    void IdentifyController(const qd::TQDDataArray&, int) override {}
    QComboBox* AddressBox() override { return box; }
    void SetLastAddressText(const QString& text) override { lastAddress = text; }
    void ShowSearchTab() override { ++searchTabShown; }
    void SetTabsEnabled(bool enabled) override { tabsEnabled = enabled; }
    void ReshowActiveTab() override { ++reshown; }
    void ClearEventList() override { ++eventListsCleared; }
    void ApplyModel(uint16_t code, int doorConfig, bool) override { models.push_back({code, doorConfig}); }
    void ShowQdMode(const QString& text) override { qdMode = text; }
    void DoorModeRead(int) override {}
    std::optional<qd::TUdpTarget> UdpTarget() const override { return std::nullopt; }
    void MoveUdpTarget(const qd::TUdpTarget&) override {}
    bool EncryptionOn() const override { return false; }
    app::IDialogService& Dialogs() override { return dialogs; }
    void ShowErrorBox(const QString& caption, const QString& text) override { errorBoxes << caption + "|" + text; }

    // Every finished query, in order.
    std::vector<qd::TQueryDone> finished;
    std::vector<qd::TQueryDone> Finished(const std::string& name) const {
        std::vector<qd::TQueryDone> out;
        for (const auto& d : finished)
            if (d.CmdName == name) out.push_back(d);
        return out;
    }

    QWidget window;
    QComboBox* box;
    QLabel* aa;
    qd::TQDEngine engine;
    std::unique_ptr<app::TSearchLogic> search;
    qd::TChannelKind kind = qd::TChannelKind::Serial;
    bool decimal = false;
    QString status[2];
    QStringList debug, errorBoxes, messages;
    QString lastAddress, qdMode;
    bool tabsEnabled = true;
    int searchTabShown = 0, reshown = 0, eventListsCleared = 0;
    std::vector<TModel> models;
    qd::TCurrentModel model;
    app::TScriptedDialogs dialogs{std::make_shared<app::TDialogScript>()};

private:
    void OnDone(const qd::TQueryDone& d) {
        if (!d.Done) return;
        finished.push_back(d);
        if (d.Group == 0 && search) search->OnQueryDone(d);
    }
};

}  // namespace search_test
