// Shared pieces of the key dialog tests: the keys page of a fresh window,
// rows of the key table, and a modal dialog driven while it is open.
#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>

#include "app/form_main.h"
#include "keyspage/key_dialogs.h"
#include "keyspage/page_keys.h"
#include "gui_test_util.h"
#include "keys/key_table.h"
#include "widgets/string_grid.h"

namespace guitest {

// Runs `drive` while `dialog` is open modally (opened by `open`), then
// closes it if it is still open, so a failing check never leaves the test
// waiting on a modal loop.
inline void WhileModal(QDialog* dialog, const std::function<void()>& drive, const std::function<void()>& open) {
    bool ran = false;
    QTimer::singleShot(0, dialog, [&] {
        if (!WaitUntil([&] { return dialog->isVisible(); }, 5000)) return;
        ran = true;
        drive();
        if (dialog->isVisible()) dialog->reject();
    });
    open();
    RunEventsFor(1);
    EXPECT_TRUE(ran) << "the dialog did not open";
}

class TKeyDialogFixture : public TWindowFixture {
protected:
    app::TKeysPage& Page() {
        if (!form_) {
            Open();
            form_->SetNow([] { return qd::EncodeDateTime(2021, 3, 5, 8, 0); });
        }
        return *form_->KeysPage();
    }
    app::TKeyDialogs& Dialogs() {
        Page();
        return *form_->KeyDialogs();
    }
    widgets::TStringGrid& Grid() { return *Page().SG_Keys; }
    qd::TKeyTable& Table() { return Page().Table(); }
    void SetModel(uint16_t code) { form_->ApplyModel(code, 0, true); }
    // A key row: validity, rights 1, 2, functions 1, 2 and options.
    void AddKey(const char* code, const char* from, const char* to, const char* r1, const char* r2, const char* f1,
                const char* f2, const char* opt) {
        const std::pair<int, const char*> cells[] = {
            {qd::kcol::Code, code},     {qd::kcol::ValidFrom, from}, {qd::kcol::ValidTo, to},
            {qd::kcol::Rights1, r1},    {qd::kcol::Rights2, r2},     {qd::kcol::Func1, f1},
            {qd::kcol::Func2, f2},      {qd::kcol::Options, opt},    {qd::kcol::Sched1, "255"}};
        qd::TKeyRow row;
        // Moved in, not assigned from the C string: g++ 12 at -O3 warns (-Wrestrict) on that.
        for (const auto& [col, text] : cells) row[static_cast<std::size_t>(col)] = std::string(text);
        Table().AppendRow(row);
    }
    std::string Cell(std::size_t dataRow, int col) { return std::string(Table().Cell(dataRow, col)); }
    // A double click on column 0 of the first data row of the selection
    // `top`..`bottom` (data rows), as a user opens the editor.
    void DoubleClickRows(int top, int bottom) {
        Grid().SelectRows(top + 1, bottom + 1);
        emit Grid().cellDoubleClicked(0, top + 1);
    }
};

}  // namespace guitest
