// TForm4 "Поиск ключа по номеру или по части номера": finds keys of the key
// table by a card number or a part of one (qd::MakeKeySearchPattern) and
// makes the chosen key the current row of the table. It searches the table
// only; nothing is sent to the controller. The typed text and the last chosen
// code stay between openings.
#pragma once

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keys/key_table.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace widgets {
class TStringGrid;
}

namespace app {

class TForm4 : public QDialog {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // Shows the dialog modally over the key table; the data row of the key
    // chosen with a double click (or Enter) in the results, nothing when the
    // dialog was closed otherwise.
    std::optional<std::size_t> FindKey(const qd::TKeyTable& table);

    // Copies the numbers and codes of the table (what FormShow searches).
    void TakeKeys(const qd::TKeyTable& table);
    // The chosen key's data row after a double click.
    std::optional<std::size_t> ChosenRow() const { return chosen_; }

    // ---- Controls -------------------------------------------------------------------
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QGroupBox* GB_Params;
    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit_Number;
    QLabel* Label_Comment;
    widgets::TStringGrid* SG_FoundKeys;

public slots:
    void FormShow();
    void Edit_NumberChange();
    void RB_FormatXClick();
    void SG_FoundKeysSelection(int col, int row);
    void SG_FoundKeysHeaderClick(int col, int row);
    void SG_FoundKeysDblClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TFoundRows;

    void Search();

    std::vector<std::string> numbers_;
    std::vector<std::string> codes_;
    std::vector<std::size_t> found_;  // result row - 1 -> key index
    // SG_FoundKeys reads its data rows from found_: a result becomes text only
    // when the grid draws it.
    std::unique_ptr<TFoundRows> foundRows_;
    QString rememberedCode_;
    std::optional<std::size_t> chosen_;
};

}  // namespace app
