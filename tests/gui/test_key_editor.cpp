// The key editor opened from the key table as a user opens it: boxes loaded
// from one key or several (grey where the keys differ), the layouts per
// model, and what OK, Enter and Escape write back.
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "keyspage/form_edit_keys.h"
#include "device/qd_model.h"
#include "key_dialog_util.h"

namespace {

using guitest::WhileModal;

// Model codes given to SetModel. kQd6 is a model whose loop count is below 8, which
// FewLoopsDisableBoxesFiveToEightYetKeepTheirBits asserts.
constexpr uint16_t kVi8 = 0x3322;
constexpr uint16_t kQd6 = 0x5322;

class KeyEditorTest : public guitest::TKeyDialogFixture {
protected:
    // The same dialog object serves every Edit call; each opening reloads its boxes from the
    // selected rows, as EscapeAndEnter checks.
    app::TForm_EditKeys* Editor() { return Dialogs().Editor(); }
    // Opens the editor on data rows top..bottom, runs `drive` inside.
    void Edit(int top, int bottom, const std::function<void(app::TForm_EditKeys&)>& drive) {
        WhileModal(Editor(), [&] { drive(*Editor()); }, [&] { DoubleClickRows(top, bottom); });
    }
    QCheckBox* Box(const char* name) { return guitest::Find<QCheckBox>(Editor(), name); }
    // Sends only a key press, with no release, straight to `target`, the way Escape and Enter
    // reach the editor's focused box.
    void Key(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
};

TEST_F(KeyEditorTest, ControlsCarryTheirNamesAndCaptions) {
    Page();
    app::TForm_EditKeys* e = Editor();
    EXPECT_EQ(e->windowTitle(), "Редактирование ключа");
    const std::pair<const char*, const char*> captions[] = {
        {"Label1", "Ключ:"}, {"Label2", "Действителен с:"}, {"Label3", "Действителен по:"}};
    for (const auto& [name, text] : captions) EXPECT_EQ(guitest::Find<QLabel>(e, name)->text(), text);
    const std::pair<const char*, const char*> boxes[] = {
        {"CB_R1_Z1Arm", "Z1 пост."}, {"CB_R2_Z2Disarm", "Z2 снять"}, {"CB_R2_S8", "8"},
        {"CB_F1_1", "Открыть дверь"}, {"CB_F2_2", "Установить \"заблокировано\""},
        {"CB_F1_6", "Только открыть дверь в любом режиме"}, {"CB_FlagHolidaysOK", "Пускать по выходным"},
        {"CB_FlagUseAPB", "Использовать АПБ"}, {"CB_FlagShleifs", "Права на шлейфы"}, {"CB_FlagTrigger", "Триггер"},
        {"CB_FlagSoftAPB", "Мягкий АПБ"}, {"CB_FlagOneTime", "Одноразовый ключ"}};
    for (const auto& [name, text] : boxes) EXPECT_EQ(Box(name)->text(), text) << name;
    const std::pair<const char*, const char*> groups[] = {
        {"GB_R1Z", "Права 1го канала"}, {"GB_R2Z", "Права 2го канала"}, {"GB_F1", "Функции 1го канала"},
        {"GB_F2", "Функции 2го канала"}, {"GB_Flags", "Опции"},
        {"GB_R2Sh", "Права 2го канала на шлейфы (постановка+снятие)"}};
    for (const auto& [name, text] : groups) EXPECT_EQ(guitest::Find<QGroupBox>(e, name)->title(), text);
    // "0" requires a digit and "_" is the blank character. QLineEdit::text() drops blanks and
    // keeps the separators, so an empty date reads "--" and an empty time reads ":".
    EXPECT_EQ(guitest::Find<QLineEdit>(e, "MaskEdit_Date1")->inputMask(), "00-00-0000;_");
    EXPECT_EQ(guitest::Find<QLineEdit>(e, "MaskEdit_Time2")->inputMask(), "00:00;_");
    EXPECT_EQ(guitest::Find<QPushButton>(e, "Btn_DT_End")->text(), "...");
    EXPECT_EQ(guitest::Find<QPushButton>(e, "Btn_OK")->text(), "OK");
}

TEST_F(KeyEditorTest, OneKeyWithLoopRightsAndSoftAntiPassback) {
    Page();
    SetModel(kVi8);
    // Rights1 5 means loop boxes 0 and 2. Options 20 is soft anti-passback (16) plus the
    // loop-rights flag (4), which is why the loop groups show and the zone groups stay hidden.
    AddKey("0300001234567803", "01-01-2010 00:00", "31-12-2099 23:59", "5", "0", "1", "1", "20");
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        EXPECT_EQ(e.Panel_Key->text(), "0300001234567803");
        // With a single key, the date lines need no check box, and the edits are enabled straight
        // away.
        EXPECT_FALSE(e.CB_UseDT1->isVisible());
        EXPECT_TRUE(e.MaskEdit_Date1->isEnabled());
        EXPECT_EQ(e.MaskEdit_Date1->text(), "01-01-2010");
        EXPECT_EQ(e.MaskEdit_Time2->text(), "23:59");
        EXPECT_TRUE(e.GB_RSh[0]->isVisible());
        EXPECT_TRUE(e.GB_RSh[1]->isVisible());
        EXPECT_FALSE(e.GB_RZ[0]->isVisible());
        EXPECT_EQ(e.GB_RSh[0]->title(), "Права 1го канала на шлейфы (постановка+снятие)");
        EXPECT_TRUE(e.CB_Loop[0][0]->isChecked());
        EXPECT_TRUE(e.CB_Loop[0][2]->isChecked());
        EXPECT_FALSE(e.CB_Loop[0][1]->isChecked());
        EXPECT_TRUE(e.CB_FlagSoftAPB->isChecked());
        EXPECT_TRUE(e.CB_FlagUseAPB->isChecked());
        // While soft anti-passback is on, the anti-passback box is shown checked and locked,
        // although its own bit is not in 20.
        EXPECT_FALSE(e.CB_FlagUseAPB->isEnabled());
        EXPECT_FALSE(e.CB_FlagUseAPB->isTristate());
        // Soft anti-passback off gives the remembered anti-passback state back.
        e.CB_FlagSoftAPB->setChecked(false);
        EXPECT_FALSE(e.CB_FlagUseAPB->isChecked());
        EXPECT_TRUE(e.CB_FlagUseAPB->isEnabled());
        e.CB_Loop[0][7]->setChecked(true);
        e.Btn_OK->click();
    });
    // 20 minus soft anti-passback's 16 leaves 4. Loop box 7 adds 128 to Rights1's 5, giving 133.
    EXPECT_EQ(Cell(0, qd::kcol::Options), "4");
    EXPECT_EQ(Cell(0, qd::kcol::Rights1), "133");
    EXPECT_EQ(Cell(0, qd::kcol::ValidFrom), "01-01-2010 00:00");
}

TEST_F(KeyEditorTest, PanelShowsTheKeyOrTheNumberOfKeys) {
    Page();
    SetModel(kVi8);
    for (int i = 0; i < 6; ++i)
        AddKey("0300001234567803", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0");
    // Each tuple is top row, bottom row and the expected panel text. One row shows the code;
    // ranges of 3, 4 and 5 rows show counts.
    const std::tuple<int, int, const char*> cases[] = {{2, 2, "0300001234567803"}, {1, 3, "3 ключа"},
                                                       {1, 4, "4 ключа"}, {0, 4, "5 ключей"}};
    for (const auto& [top, bottom, text] : cases)
        Edit(top, bottom, [&](app::TForm_EditKeys& e) { EXPECT_EQ(e.Panel_Key->text(), text); });
}

TEST_F(KeyEditorTest, GreyFunctionKeepsEachKeysBit) {
    Page();
    SetModel(kVi8);
    // Func1 values 1, 9 and 1: value 1 (box 0) is set in all three rows, value 8 (box 1) only in
    // the middle row, and box 2 in none.
    for (const char* f1 : {"1", "9", "1"})
        AddKey("0300001234567803", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", f1, "1", "0");
    Edit(0, 2, [&](app::TForm_EditKeys& e) {
        EXPECT_EQ(e.CB_Func[0][0]->checkState(), Qt::Checked);
        EXPECT_EQ(e.CB_Func[0][1]->checkState(), Qt::PartiallyChecked);
        EXPECT_EQ(e.CB_Func[0][2]->checkState(), Qt::Unchecked);
        // With several keys, each date line gets a check box that starts unchecked and disables
        // its edits.
        EXPECT_TRUE(e.CB_UseDT1->isVisible());
        EXPECT_FALSE(e.CB_UseDT1->isChecked());
        EXPECT_FALSE(e.MaskEdit_Date1->isEnabled());
        e.CB_Func[1][2]->setCheckState(Qt::Checked);  // a box the user sets changes every key
        e.Btn_OK->click();
    });
    // Grey box 1 leaves each row's own 8 in place. Checking box 2 of channel 2 adds 16 to every
    // row's Func2 of 1, giving 17.
    EXPECT_EQ(Cell(0, qd::kcol::Func1), "1");
    EXPECT_EQ(Cell(1, qd::kcol::Func1), "9");
    EXPECT_EQ(Cell(2, qd::kcol::Func1), "1");
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(Cell(r, qd::kcol::Func2), "17");
}

TEST_F(KeyEditorTest, DifferentStartDatesStayUnlessTheLineIsChecked) {
    Page();
    SetModel(kVi8);
    AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0");
    AddKey("02", "02-02-2020 10:00", "31-12-2099 23:59", "0", "0", "1", "1", "0");
    Edit(0, 1, [&](app::TForm_EditKeys& e) {
        EXPECT_FALSE(e.CB_UseDT1->isChecked());
        // The start dates differ, so the edit is left empty. The shared end time of 23:59 still
        // loads, which is why ValidTo below ends with 23:59.
        EXPECT_EQ(e.MaskEdit_Date1->text(), "--");  // no other key's date is kept in the edit
        e.CB_UseDT2->setChecked(true);
        EXPECT_TRUE(e.MaskEdit_Date2->isEnabled());
        e.MaskEdit_Date2->setText("01-06-2030");
        e.Btn_OK->click();
    });
    EXPECT_EQ(Cell(0, qd::kcol::ValidFrom), "01-01-2010 00:00");
    EXPECT_EQ(Cell(1, qd::kcol::ValidFrom), "02-02-2020 10:00");
    EXPECT_EQ(Cell(0, qd::kcol::ValidTo), "01-06-2030 23:59");
    EXPECT_EQ(Cell(1, qd::kcol::ValidTo), "01-06-2030 23:59");

    // Checking the start line writes the typed date into both keys.
    Edit(0, 1, [&](app::TForm_EditKeys& e) {
        e.CB_UseDT1->setChecked(true);
        e.MaskEdit_Date1->setText("03-03-2023");
        e.MaskEdit_Time1->setText("07:30");
        e.Btn_OK->click();
    });
    EXPECT_EQ(Cell(0, qd::kcol::ValidFrom), "03-03-2023 07:30");
    EXPECT_EQ(Cell(1, qd::kcol::ValidFrom), "03-03-2023 07:30");
}

TEST_F(KeyEditorTest, EscapeAndEnter) {
    Page();
    SetModel(kVi8);
    AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0");
    // A copy of the whole row, used to prove that Escape writes nothing back.
    const qd::TKeyRow before = Table().Row(0);
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        e.CB_FlagTrigger->setChecked(true);
        e.MaskEdit_Time1->setText("12:00");
        // Escape closes the editor without writing, even with boxes and a time changed.
        Key(e.CB_FlagTrigger, Qt::Key_Escape);
        EXPECT_FALSE(e.isVisible());
    });
    EXPECT_EQ(Table().Row(0), before);
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        EXPECT_FALSE(e.CB_FlagTrigger->isChecked());  // loaded again from the key
        e.CB_FlagTrigger->setChecked(true);
        Key(e.CB_FlagTrigger, Qt::Key_Return);
        EXPECT_FALSE(e.isVisible());
    });
    // The trigger flag alone is Options 8; Enter accepts the same way OK does.
    EXPECT_EQ(Cell(0, qd::kcol::Options), "8");
}

TEST_F(KeyEditorTest, OnlyOpenDoorDisablesTheOtherFunctionsWhichKeepTheirMarks) {
    Page();
    SetModel(kVi8);
    AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "9", "1", "0");
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        // Box 5 (value 128) locks boxes 0..4 of its own channel without clearing them, so Func1
        // goes from 9 to 137.
        e.CB_Func[0][5]->setChecked(true);
        for (int i = 0; i < 5; ++i) EXPECT_FALSE(e.CB_Func[0][i]->isEnabled()) << i;
        EXPECT_TRUE(e.CB_Func[0][0]->isChecked());
        EXPECT_TRUE(e.CB_Func[0][1]->isChecked());
        EXPECT_TRUE(e.CB_Func[1][0]->isEnabled());  // the other channel is not touched
        e.Btn_OK->click();
    });
    EXPECT_EQ(Cell(0, qd::kcol::Func1), "137");
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        EXPECT_FALSE(e.CB_Func[0][2]->isEnabled());  // loaded with the mark: disabled at once
        e.CB_Func[0][5]->setChecked(false);
        EXPECT_TRUE(e.CB_Func[0][2]->isEnabled());
    });
}

TEST_F(KeyEditorTest, FewLoopsDisableBoxesFiveToEightYetKeepTheirBits) {
    Page();
    SetModel(kQd6);
    ASSERT_LT(form_->Model().Caps(qd::cap_Loops), 8);
    // Rights1 241 is 128+64+32+16+1: loop boxes 4..7 are checked but disabled because the model
    // has fewer loops, and box 0 is checked. Options 4 selects the loop layout.
    AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "241", "0", "1", "1", "4");
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        for (int k = 4; k < 8; ++k) {
            EXPECT_FALSE(e.CB_Loop[0][k]->isEnabled()) << k;
            EXPECT_TRUE(e.CB_Loop[0][k]->isChecked()) << k;
        }
        EXPECT_TRUE(e.CB_Loop[0][3]->isEnabled());
        e.CB_Loop[0][1]->setChecked(true);
        e.Btn_OK->click();
    });
    // Box 1 adds 2 to the kept 241, giving 243; disabled boxes keep their bits.
    EXPECT_EQ(Cell(0, qd::kcol::Rights1), "243");
}

TEST_F(KeyEditorTest, LoopOnlyLayoutWithoutDoorsLeavesFunctionsAndOptions) {
    Page();
    // Code 0 means no model was set, followed by the alarm-only model. Both report no capabilities
    // in Caps(0), so both get the loop-only layout.
    for (const uint16_t code : {uint16_t(0), qd::kCodeAlarmOnly}) {
        if (code) SetModel(code);
        ASSERT_EQ(form_->Model().Caps(0), 0);
        // Each round starts from an empty table, because the first round rewrote the rows.
        Table().Clear();
        AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "3", "2", "9", "17", "37");
        AddKey("02", "01-01-2010 00:00", "31-12-2099 23:59", "1", "2", "1", "1", "0");
        Edit(0, 0, [&](app::TForm_EditKeys& e) {
            for (QWidget* hidden : {static_cast<QWidget*>(e.GB_RZ[0]), static_cast<QWidget*>(e.GB_RZ[1]),
                                    static_cast<QWidget*>(e.GB_RSh[1]), static_cast<QWidget*>(e.GB_F[0]),
                                    static_cast<QWidget*>(e.GB_F[1]), static_cast<QWidget*>(e.GB_Flags)})
                EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
            EXPECT_TRUE(e.GB_RSh[0]->isVisible());
            EXPECT_EQ(e.GB_RSh[0]->title(), "Права на шлейфы (постановка+снятие)");
            EXPECT_TRUE(e.CB_Loop[0][0]->isChecked());
            EXPECT_TRUE(e.CB_Loop[0][1]->isChecked());
            e.CB_Loop[0][2]->setChecked(true);
            e.Btn_OK->click();
        });
        // Box 2 adds 4 to Rights1's 3. Rights2, both function bytes and Options keep their values,
        // although their groups are hidden.
        EXPECT_EQ(Cell(0, qd::kcol::Rights1), "7");
        EXPECT_EQ(Cell(0, qd::kcol::Rights2), "2");
        EXPECT_EQ(Cell(0, qd::kcol::Func1), "9");
        EXPECT_EQ(Cell(0, qd::kcol::Func2), "17");
        EXPECT_EQ(Cell(0, qd::kcol::Options), "37");
        Edit(0, 1, [&](app::TForm_EditKeys& e) {
            // Rows 0 (Rights1 7) and 1 (Rights1 1) differ in values 2 and 4, so boxes 1 and 2 are
            // grey. Box 3 adds 8 to both rows, giving 15 and 9.
            EXPECT_EQ(e.CB_Loop[0][1]->checkState(), Qt::PartiallyChecked);
            e.CB_Loop[0][3]->setCheckState(Qt::Checked);
            e.Btn_OK->click();
        });
        EXPECT_EQ(Cell(0, qd::kcol::Rights1), "15");
        EXPECT_EQ(Cell(1, qd::kcol::Rights1), "9");  // its own grey bits 1 and 2 were clear
        EXPECT_EQ(Cell(0, qd::kcol::Options), "37");
        EXPECT_EQ(Cell(1, qd::kcol::Func1), "1");
    }
}

TEST_F(KeyEditorTest, OneTimeKeyBoxFollowsTheModel) {
    Page();
    AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "32");
    // Model 0x3322 shows the one-time box and 0x3207 hides it. The same key, with Options 32, is
    // edited under each.
    for (const auto& [code, visible] : {std::pair<uint16_t, bool>{0x3322, true}, {0x3207, false}}) {
        SetModel(code);
        Edit(0, 0, [&](app::TForm_EditKeys& e) {
            EXPECT_EQ(e.CB_FlagOneTime->isVisible(), visible) << std::hex << code;
            e.Btn_OK->click();
        });
        EXPECT_EQ(Cell(0, qd::kcol::Options), "32");  // the hidden box keeps its bit
    }
}

TEST_F(KeyEditorTest, MixedLoopRightsFlagLeavesEveryKeysRights) {
    Page();
    SetModel(kVi8);
    AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "5", "10", "1", "1", "0");
    AddKey("02", "01-01-2010 00:00", "31-12-2099 23:59", "240", "3", "1", "1", "4");
    Edit(0, 1, [&](app::TForm_EditKeys& e) {
        // Options 0 and 4 differ in the loop-rights flag, so it is grey. Neither zone nor loop
        // rights are written, and each row keeps its own Rights1 and Rights2.
        EXPECT_EQ(e.CB_FlagShleifs->checkState(), Qt::PartiallyChecked);
        e.CB_FlagTrigger->setCheckState(Qt::Checked);
        e.Btn_OK->click();
    });
    EXPECT_EQ(Cell(0, qd::kcol::Rights1), "5");
    EXPECT_EQ(Cell(0, qd::kcol::Rights2), "10");
    EXPECT_EQ(Cell(1, qd::kcol::Rights1), "240");
    // The trigger bit, 8, is added to both rows: 4 becomes 12 and 0 becomes 8.
    EXPECT_EQ(Cell(1, qd::kcol::Options), "12");
    EXPECT_EQ(Cell(0, qd::kcol::Options), "8");
}

TEST_F(KeyEditorTest, BlankAndInvalidDatesAreNeverWritten) {
    Page();
    SetModel(kVi8);
    AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0");
    // An empty start and an unparsable end. The editor must show blank edits and leave both cells
    // as they are.
    AddKey("02", "", "garbage", "0", "0", "1", "1", "0");
    AddKey("03", "05-05-2015 05:05", "06-06-2016 06:06", "0", "0", "1", "1", "0");
    // A key without dates shows blank edits (not the previous key's) and keeps its cells.
    Edit(0, 0, [&](app::TForm_EditKeys& e) { e.Btn_OK->click(); });
    Edit(1, 1, [&](app::TForm_EditKeys& e) {
        EXPECT_EQ(e.MaskEdit_Date1->text(), "--");
        EXPECT_EQ(e.MaskEdit_Time1->text(), ":");
        EXPECT_EQ(e.MaskEdit_Date2->text(), "--");
        e.Btn_OK->click();
    });
    EXPECT_EQ(Cell(1, qd::kcol::ValidFrom), "");
    EXPECT_EQ(Cell(1, qd::kcol::ValidTo), "garbage");

    struct Bad {
        const char* date;
        const char* time;
        const char* shown;
    };
    // "shown" is the text that the error message must quote. For the one-digit date it keeps the
    // mask's blank characters. A 31 February and an hour of 25 are rejected, though 24:00 is
    // accepted elsewhere.
    const Bad bad[] = {{"1", "", "1_-__-____ __:__"}, {"31-02-2021", "10:00", "31-02-2021 10:00"},
                       {"01-01-2021", "25:00", "01-01-2021 25:00"}};
    for (const auto& b : bad) {
        // Cleared before each try so that exactly one error box can be counted for it.
        dialogs_->boxes.clear();
        Edit(2, 2, [&](app::TForm_EditKeys& e) {
            e.MaskEdit_Date1->setText(b.date);
            e.MaskEdit_Time1->setText(b.time);
            e.Btn_OK->click();
            // OK with a bad date leaves the editor open, and row 2's start date stays unchanged.
            EXPECT_TRUE(e.isVisible()) << b.date;
        });
        ASSERT_EQ(dialogs_->boxes.size(), 1u);
        EXPECT_EQ(dialogs_->boxes[0].first, "Ошибка");
        EXPECT_EQ(dialogs_->boxes[0].second, QStringLiteral("Неверная дата или время: %1").arg(b.shown));
        EXPECT_EQ(Cell(2, qd::kcol::ValidFrom), "05-05-2015 05:05");
    }
    // Several keys: a checked line must hold a valid date and time.
    dialogs_->boxes.clear();
    Edit(0, 2, [&](app::TForm_EditKeys& e) {
        // The three end dates differ, so the edit is blank; checking its line makes that blank an
        // invalid date, and one error box results.
        e.CB_UseDT2->setChecked(true);
        e.Btn_OK->click();
        EXPECT_TRUE(e.isVisible());
    });
    EXPECT_EQ(dialogs_->boxes.size(), 1u);
    EXPECT_EQ(Cell(0, qd::kcol::ValidTo), "31-12-2099 23:59");
}

TEST_F(KeyEditorTest, TwoDigitYearsAndTheEndOfTheDay) {
    Page();
    SetModel(kVi8);
    // Two-digit years 21 and 38 are read as 2021 and 2038, and 24:00 is kept as the end of the
    // day.
    AddKey("01", "01-02-21 00:00", "31-12-38 24:00", "0", "0", "1", "1", "0");
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        EXPECT_EQ(e.MaskEdit_Date1->text(), "01-02-2021");
        EXPECT_EQ(e.MaskEdit_Date2->text(), "31-12-2038");
        EXPECT_EQ(e.MaskEdit_Time2->text(), "24:00");
        e.Btn_OK->click();
    });
    // On write-back, the years are widened to four digits and the times are kept as they were.
    EXPECT_EQ(Cell(0, qd::kcol::ValidFrom), "01-02-2021 00:00");
    EXPECT_EQ(Cell(0, qd::kcol::ValidTo), "31-12-2038 24:00");
}

TEST_F(KeyEditorTest, CalendarOpensOnTheTypedDateAndKeepsTheTime) {
    Page();
    SetModel(kVi8);
    AddKey("01", "05-03-2021 08:15", "31-12-2099 23:59", "0", "0", "1", "1", "0");
    // The stubbed calendar is set to answer with 9 July 2022 when it is asked.
    dialogs_->AnswerDate(QDate(2022, 7, 9));
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        e.Btn_DT_Beg->click();
        e.Btn_OK->click();
    });
    const auto asked = dialogs_->Asked(app::TDialogKind::Date);
    ASSERT_EQ(asked.size(), 1u);
    // The calendar opens on the date typed in the edit, 5 March 2021. Its answer replaces the date
    // only, so 08:15 is kept.
    EXPECT_EQ(asked[0].date.initial, QDate(2021, 3, 5));
    EXPECT_EQ(Cell(0, qd::kcol::ValidFrom), "09-07-2022 08:15");
}

// A QD2.43 row holds its two function bytes and blanks where other models
// keep validity, rights and options: the editor shows the function groups
// alone and writes nothing else.
TEST_F(KeyEditorTest, Qd243RowsEditTheirFunctionsAlone) {
    Page();
    SetModel(qd::kCodeQD243);
    // A " " stands in the cells that this model does not use. Func1 1 is box 0 of channel 1, and
    // Func2 8 is box 1 of channel 2.
    AddKey("01", " ", " ", " ", " ", "1", "8", " ");
    AddKey("02", " ", " ", " ", " ", "9", "8", " ");
    Edit(0, 0, [&](app::TForm_EditKeys& e) {
        EXPECT_TRUE(e.GB_F[0]->isVisible());
        EXPECT_TRUE(e.GB_F[1]->isVisible());
        for (QWidget* hidden : {static_cast<QWidget*>(e.GB_RZ[0]), static_cast<QWidget*>(e.GB_RZ[1]),
                                static_cast<QWidget*>(e.GB_RSh[0]), static_cast<QWidget*>(e.GB_RSh[1]),
                                static_cast<QWidget*>(e.GB_Flags), static_cast<QWidget*>(e.MaskEdit_Date1),
                                static_cast<QWidget*>(e.MaskEdit_Time2), static_cast<QWidget*>(e.Label2)})
            EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
        EXPECT_TRUE(e.CB_Func[0][0]->isChecked());
        EXPECT_TRUE(e.CB_Func[1][1]->isChecked());
        e.CB_Func[0][1]->setChecked(true);
        e.Btn_OK->click();
    });
    // Box 1 adds 8 to Func1's 1, giving 9. Every other cell keeps its " ".
    EXPECT_EQ(Cell(0, qd::kcol::Func1), "9");
    EXPECT_EQ(Cell(0, qd::kcol::Func2), "8");
    for (const int col : {qd::kcol::ValidFrom, qd::kcol::ValidTo, qd::kcol::Rights1, qd::kcol::Rights2,
                          qd::kcol::Options})
        EXPECT_EQ(Cell(0, col), " ") << col;
    // Two rows: the grey box keeps each row's own bit.
    Edit(0, 1, [&](app::TForm_EditKeys& e) {
        // Both rows now hold value 8 in Func1, so box 1 loads checked rather than grey. Unchecking
        // channel 2's box 1 clears 8 from row 1's Func2, leaving 0.
        EXPECT_EQ(e.CB_Func[0][1]->checkState(), Qt::Checked);
        e.CB_Func[1][1]->setCheckState(Qt::Unchecked);
        e.Btn_OK->click();
    });
    EXPECT_EQ(Cell(1, qd::kcol::Func1), "9");
    EXPECT_EQ(Cell(1, qd::kcol::Func2), "0");
    EXPECT_EQ(Cell(1, qd::kcol::Rights1), " ");
}

TEST_F(KeyEditorTest, NotOutsideColumnZero) {
    Page();
    AddKey("01", "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0");
    // Should the editor open after all, it is closed again and the test fails.
    bool opened = false;
    // The timer is armed before the double click and tied to the editor as its context. If the
    // editor did open modally, this closes it so the test can go on, and it records the failure.
    QTimer::singleShot(50, Editor(), [&] {
        if (Editor()->isVisible()) {
            opened = true;
            Editor()->reject();
        }
    });
    SetModel(kVi8);
    // The double click is on a column other than 0, where the editor must not open.
    emit Grid().cellDoubleClicked(3, 1);
    // Runs events past the 50 ms timer, so it has fired before `opened` is checked.
    guitest::RunEventsFor(80);
    EXPECT_FALSE(opened);
}

}  // namespace
