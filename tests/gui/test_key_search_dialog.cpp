// The key search dialog opened with the keys page's button: the notations,
// the texts of the result label, the jump to the chosen key, and what stays
// between openings.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "keyspage/form_find_key.h"
#include "key_dialog_util.h"

namespace {

using guitest::WhileModal;

// Fixture helpers that add keys with fixed dates and rights and refresh the list, open the search
// dialog modally through Btn_FindKey, and collect the code column of the found rows, skipping the
// header.
class KeySearchDialogTest : public guitest::TKeyDialogFixture {
protected:
    app::TForm4* Search() { return Dialogs().Search(); }
    void AddNumbers(std::initializer_list<const char*> codes) {
        for (const char* code : codes) AddKey(code, "01-01-2010 00:00", "31-12-2099 23:59", "0", "0", "1", "1", "0");
        Page().RefreshList();
    }
    void Find(const std::function<void(app::TForm4&)>& drive) {
        WhileModal(Search(), [&] { drive(*Search()); }, [&] { Page().Btn_FindKey->click(); });
    }
    static QStringList FoundCodes(app::TForm4& f) {
        QStringList codes;
        for (int row = 1; row < f.SG_FoundKeys->RowCount(); ++row) codes << f.SG_FoundKeys->Cell(2, row);
        return codes;
    }
};

TEST_F(KeySearchDialogTest, NotationsAndTheirErrors) {
    Page();
    AddNumbers({"4E0300007BB26E03", "4E0300075BCD1503", "4E03001234ABCD03", "4E03000000000503", "4E03000000AB0503"});
    Find([&](app::TForm4& f) {
        EXPECT_EQ(f.windowTitle(), "Поиск ключа по номеру или по части номера");
        EXPECT_EQ(f.Label1->text(), "Поддерживаются форматы номера: 123.45678 / 123456789 / x1234ABCD");
        EXPECT_EQ(f.Label2->text(), "Номер или часть номера:");
        EXPECT_EQ(f.PageControl1->tabText(0), "Поиск по списку");
        EXPECT_FALSE(f.PageControl1->isTabVisible(1));
        EXPECT_EQ(f.focusWidget(), f.Edit_Number);
        // The first three notations find the same key: 123.45678 is 0x7B and 0xB26E, and 8106606
        // is 0x7BB26E in decimal; 123456789 is 0x75BCD15; a hex search ignores letter case.
        const std::pair<const char*, QStringList> found[] = {
            {"123.45678", {"4E0300007BB26E03"}},
            {"x7BB26E", {"4E0300007BB26E03"}},
            {"8106606", {"4E0300007BB26E03"}},
            {"123456789", {"4E0300075BCD1503"}},
            {"x1234abcd", {"4E03001234ABCD03"}},
            {"5", {"4E03000000000503", "4E03000000AB0503"}},
        };
        for (const auto& [text, codes] : found) {
            f.Edit_Number->setText(QString::fromLatin1(text));
            EXPECT_EQ(FoundCodes(f), codes) << text;
            EXPECT_EQ(f.Label_Comment->text(), QStringLiteral("Найдено ключей: %1").arg(codes.size())) << text;
        }
        // "X12" fails on the uppercase prefix, "x100000000" has nine hex digits, and 2147483648 is
        // 2^31; "x99999999" is valid but matches nothing, and every error leaves the results
        // empty.
        const std::pair<const char*, const char*> errors[] = {
            {"", "Не указан номер ключа для поиска"}, {"X12", "Ошибка в номере"}, {"12.-3", "Ошибка в номере"},
            {"x100000000", "Ошибка в номере"},        {"2147483648", "Ошибка в номере"},
            {"x99999999", "Найдено ключей: 0"}};
        for (const auto& [text, comment] : errors) {
            f.Edit_Number->setText(QString::fromLatin1(text));
            EXPECT_EQ(f.Label_Comment->text(), comment) << text;
            EXPECT_EQ(f.SG_FoundKeys->DataRowCount(), 0) << text;
        }
    });
}

TEST_F(KeySearchDialogTest, DoubleClickMakesTheKeyCurrentAndTheChoiceIsRemembered) {
    Page();
    AddNumbers({"4E03000000000103", "4E0300007BB26E03", "4E03000000000203", "4E03000011111103"});
    Find([&](app::TForm4& f) {
        f.Edit_Number->setText("1");
        // The partial number "1" matches two of the four keys.
        ASSERT_EQ(FoundCodes(f), (QStringList{"4E03000000000103", "4E03000011111103"}));
        f.SG_FoundKeys->SetCurrentCell(1, 2);
        // A double click on result row 2 closes the dialog and makes that key current in the
        // table, which is row 4 because it was added fourth.
        emit f.SG_FoundKeys->cellDoubleClicked(1, 2);
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Grid().CurrentRow(), 4);
    EXPECT_EQ(Grid().SelectedRows(), QList<int>{4});

    Find([&](app::TForm4& f) {
        EXPECT_EQ(f.Edit_Number->text(), "1");
        // Reopening keeps the search text and the result row chosen last time.
        EXPECT_EQ(f.SG_FoundKeys->CurrentRow(), 2);  // the code chosen last time
        // Enter in the results acts as a double click.
        f.SG_FoundKeys->SetCurrentCell(1, 1);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(f.SG_FoundKeys, &enter);
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Grid().CurrentRow(), 1);

    // Closing without a choice leaves the table's current row.
    Find([&](app::TForm4& f) { f.reject(); });
    EXPECT_EQ(Grid().CurrentRow(), 1);
}

}  // namespace
