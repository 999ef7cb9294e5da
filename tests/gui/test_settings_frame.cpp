// The settings tab around its pages: what a refresh answer makes a page do,
// answers that arrive when the tab is gone, the reader-test poll, and the
// identification box that does not stack.
#include <QCheckBox>
#include <QTabWidget>

#include <algorithm>
#include <QTabWidget>

#include "protocol/qd_errors.h"
#include "settings_sim_fixture.h"
#include "widgets/string_grid.h"

namespace {

using guitest::Byte;
using guitest::Req;
using guitest::TJournalEntry;
using guitest::WaitUntil;
using qd::sim::TModelKind;

// A get_version completion of group 4 as the engine reports it.
qd::TQueryDone RefreshAnswer(std::vector<qd::TLooseValue> tags, int error) {
    qd::TQueryDone done;
    done.Done = true;
    done.CmdName = "get_version";
    done.Group = 4;
    done.Address = 0x0105;
    done.ErrorCode = error;
    done.Tags = qd::MakeData(tags);
    if (error == 0) done.Answer = qd::MakeData({uint32_t{1}, uint32_t{0x3322}, uint32_t{0}, uint32_t{0}, uint32_t{1}});
    return done;
}

struct TRefreshCase {
    const char* what;
    std::vector<qd::TLooseValue> tags;
    int error;
    std::vector<int> loopsRead;  // get_shleif arguments sent
};
void PrintTo(const TRefreshCase& c, std::ostream* os) { *os << c.what; }

class SettingsRefreshTest : public guitest::TSettingsSimFixture, public ::testing::WithParamInterface<TRefreshCase> {};

TEST_P(SettingsRefreshTest, TheTagOfARefreshAnswerDecidesWhatThePageReads) {
    const TRefreshCase& c = GetParam();
    Connect(TModelKind::Vi8);
    SelectSheet("TabSheet_SettingsShleifs");
    ShowSettingsTab();
    JournalOf(9);
    ClearJournal();
    form_->OnQueryDone(RefreshAnswer(c.tags, c.error));
    std::vector<TJournalEntry> expected;
    for (const int n : c.loopsRead) expected.push_back(Req("get_shleif", Byte(n)));
    // Time for anything sent to arrive: a get_version of our own marks the end.
    form_->Engine().SubmitQuery("get_version", 1);
    expected.push_back(Req("get_version"));
    EXPECT_EQ(JournalOf(expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, SettingsRefreshTest,
    ::testing::Values(TRefreshCase{"current", {int32_t{1}}, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
                      TRefreshCase{"factory", {int32_t{0x81}}, 0, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}},
                      TRefreshCase{"failed", {int32_t{1}}, qd::qderr_COMMTimeout, {}},
                      TRefreshCase{"untagged", {}, 0, {}},
                      // The memory page's code: a page that reads nothing of its own here.
                      TRefreshCase{"other page", {int32_t{5}}, 0, {}}),
    [](const ::testing::TestParamInfo<TRefreshCase>& param) {
        std::string name = param.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

class SettingsFrameTest : public guitest::TSettingsSimFixture {};

TEST_F(SettingsFrameTest, LateAnswersChangeNothingAndThePollStopsOnOtherTabs) {
    Connect(TModelKind::Vi8);
    SelectSheet("TabSheet_SettingsShleifs");
    ShowSettingsTab();
    JournalOf(9);
    auto* grid = Control<widgets::TStringGrid>("SG_SettingsShleif");
    const QString before = grid->Cell(5, 13);

    form_->ShowTab(app::tabKeys);
    qd::TQueryDone late;
    late.Done = true;
    late.CmdName = "get_shleif";
    late.Group = 4;
    late.Args = qd::MakeData({uint32_t{3}});
    late.Answer = qd::MakeData({uint32_t{0}, uint32_t{0x15}, uint32_t{200}, uint32_t{201}, uint32_t{202}});
    form_->OnQueryDone(late);
    EXPECT_EQ(grid->Cell(5, 13), before);
    EXPECT_NE(before, QStringLiteral("200"));

    // The reader test polls only while the readers page is active on the tab in front.
    SelectSheet("TabSheet_SettingsReaders");
    JournalOf(0);
    ClearJournal();
    for (int i = 0; i < 3; ++i) form_->Timer1Timer();
    form_->Engine().SubmitQuery("get_time", 1);
    const auto journal = JournalOf(1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), Req("get_version")), 0) << ::testing::PrintToString(journal);

    ShowSettingsTab();
    JournalOf(1);
    ClearJournal();
    form_->Timer1Timer();
    EXPECT_EQ(JournalOf(1).front(), Req("get_version"));
    EXPECT_EQ(form_->PollInterval(), 500);

    // With the tab in front the same answer is shown, whichever page is active.
    form_->OnQueryDone(late);
    EXPECT_EQ(grid->Cell(5, 13), QStringLiteral("200"));
}

// A dialog service whose error box lets the poll identify again while it is open.
class TReenteringDialogs : public app::TScriptedDialogs {
public:
    TReenteringDialogs(std::shared_ptr<app::TDialogScript> script, app::TFormMain*& form)
        : TScriptedDialogs(std::move(script)), form_(form) {}
    void Error(const QString& caption, const QString& text) override {
        TScriptedDialogs::Error(caption, text);
        if (form_) form_->IdentifyController({}, qd::qderr_Nack2);
    }

private:
    app::TFormMain*& form_;
};

TEST_F(SettingsFrameTest, TheEncryptionBoxOfIdentificationNeverOpensOverItself) {
    QString table;
    for (int i = 0; i < 64; ++i) table += QStringLiteral("%1").arg((i * 5 + 3) % 64, 2, 16, QLatin1Char('0'));
    WriteSettings(QStringLiteral("RC4Table=") + table + QLatin1Char('\n'));
    app::TFormMain& form = Open();
    app::TFormMain* reentry = &form;
    form.SetDialogService(std::make_unique<TReenteringDialogs>(dialogs_, reentry));
    form.CB_QDTypeChange(4);  // QD2: encryption available
    Control<QCheckBox>("CB_RC4")->setChecked(true);
    ASSERT_TRUE(form.EncryptionOn());

    form.IdentifyController({}, qd::qderr_Nack2);
    ASSERT_EQ(boxes_.size(), 1U);
    EXPECT_EQ(boxes_[0].second, QStringLiteral("Контроллер не поддерживает шифрование?"));
    // Closed, the box opens again for the next failure.
    form.IdentifyController({}, qd::qderr_Nack2);
    EXPECT_EQ(boxes_.size(), 2U);
    reentry = nullptr;
}

}  // namespace
