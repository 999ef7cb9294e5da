/*
 * Searches a copy of the key table's numbers and codes and lets the user pick one result. FindKey
 * copies the table (TakeKeys) and runs the dialog. Each show, and each change to the typed text,
 * reruns Search, which fills found_ with key indexes. TFoundRows serves found_ to the grid as
 * read-only rows. A double click or Enter stores the picked index in chosen_ and accepts. The
 * copies are dropped on close, while rememberedCode_ lives on to reselect the same key at the next
 * opening.
 */
#include "keyspage/form_find_key.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "keys/key_search.h"
#include "widgets/string_grid.h"
#include "widgets/string_grid_model.h"

namespace app {

// The results as the grid's data rows: column 1 the number, column 2 the code
// of the key each result names (column 0 is the row number the grid draws).
// The list is read-only; sorting orders the results by the column's text.
class TForm4::TFoundRows : public widgets::ICellSource {
public:
    // Registers itself as the grid model's cell source for its whole lifetime; the destructor
    // unregisters it so the model never calls a destroyed source.
    TFoundRows(TForm4& form, widgets::TStringGridModel& model) : form_(form), model_(model) {
        model_.SetCellSource(this);
    }
    ~TFoundRows() override { model_.SetCellSource(nullptr); }
    TFoundRows(const TFoundRows&) = delete;
    TFoundRows& operator=(const TFoundRows&) = delete;

    int Rows() const override { return static_cast<int>(form_.found_.size()); }
    QString Cell(int col, int dataRow) const override {
        const std::string* text = Text(col, dataRow);
        return text ? QString::fromStdString(*text) : QString();
    }
    void SetCell(int, int, const QString&) override {}
    void AppendRows(const std::vector<QStringList>&) override {}
    // Only removal changes the results: it erases entries of found_ and tells the model.
    // Out-of-range or empty requests are ignored.
    void RemoveRows(int firstDataRow, int count) override {
        if (firstDataRow < 0 || count <= 0 || firstDataRow + count > Rows()) return;
        auto& found = form_.found_;
        found.erase(found.begin() + firstDataRow, found.begin() + firstDataRow + count);
        model_.SourceRowsRemoved(firstDataRow, count);
    }
    // Can only shrink the result list; growing or keeping the count does nothing.
    void SetRows(int count) override {
        if (count >= 0 && count < Rows()) RemoveRows(count, Rows() - count);
    }
    // Reorders found_ only, so numbers_ and codes_ keep their table order and the indexes stay
    // valid. Strings compare byte by byte, so "123.45678" sorts before "99.00001" in ascending
    // order. Stable sort keeps equal texts in their previous order. Column 0 and any other column
    // leave the order as it is.
    void Sort(int col, Qt::SortOrder order) override {
        if (col != 1 && col != 2) return;
        const auto& texts = col == 1 ? form_.numbers_ : form_.codes_;
        std::stable_sort(form_.found_.begin(), form_.found_.end(), [&](std::size_t a, std::size_t b) {
            return order == Qt::AscendingOrder ? texts[a] < texts[b] : texts[b] < texts[a];
        });
        model_.SourceCellsChanged(0, Rows() - 1, 0, 2);
    }
    // The results were replaced.
    void Reset() { model_.SourceReset(); }

private:
    // A result row maps through found_ to the key index that column 1 or 2 reads. A bad row,
    // column or index gives no text, and Cell turns that into an empty string.
    const std::string* Text(int col, int dataRow) const {
        if (dataRow < 0 || dataRow >= Rows()) return nullptr;
        const std::size_t key = form_.found_[static_cast<std::size_t>(dataRow)];
        if (col == 1 && key < form_.numbers_.size()) return &form_.numbers_[key];
        if (col == 2 && key < form_.codes_.size()) return &form_.codes_[key];
        return nullptr;
    }

    TForm4& form_;
    widgets::TStringGridModel& model_;
};

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Поиск ключа по номеру или по части номера"));
    setModal(true);
    auto* top = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    top->addWidget(PageControl1);

    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Поиск по списку"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Поиск в QD"));
    // The second tab stays hidden; searching uses the first tab only.
    PageControl1->setTabVisible(1, false);

    auto* page = new QVBoxLayout(TabSheet1);
    GB_Params = new QGroupBox(QStringLiteral("Параметры поиска"), TabSheet1);
    GB_Params->setObjectName(QStringLiteral("GB_Params"));
    auto* params = new QVBoxLayout(GB_Params);
    Label1 = new QLabel(QStringLiteral("Поддерживаются форматы номера: 123.45678 / 123456789 / x1234ABCD"), GB_Params);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(QStringLiteral("Номер или часть номера:"), GB_Params);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit_Number = new QLineEdit(GB_Params);
    Edit_Number->setObjectName(QStringLiteral("Edit_Number"));
    Label2->setBuddy(Edit_Number);
    params->addWidget(Label1);
    params->addWidget(Label2);
    params->addWidget(Edit_Number);
    page->addWidget(GB_Params);

    Label_Comment = new QLabel(QStringLiteral("Найдено ключей: 0"), TabSheet1);
    Label_Comment->setObjectName(QStringLiteral("Label_Comment"));
    page->addWidget(Label_Comment);

    SG_FoundKeys = new widgets::TStringGrid(QStringLiteral("SG_FoundKeys"), TabSheet1);
    SG_FoundKeys->setObjectName(QStringLiteral("SG_FoundKeys"));
    SG_FoundKeys->SetColCount(3);
    SG_FoundKeys->SetRowCount(1);
    SG_FoundKeys->SetFixedCols(1);
    SG_FoundKeys->SetFixedRows(1);
    SG_FoundKeys->SetTitles({QStringLiteral("№"), QStringLiteral("Номер"), QStringLiteral("Код")});
    SG_FoundKeys->SetRowNumbering(true);
    SG_FoundKeys->SetRowSelect(true);
    SG_FoundKeys->SetEditable(false);
    SG_FoundKeys->SetColWidths({40, 110, 150});
    SG_FoundKeys->setAccessibleName(QStringLiteral("Найденные ключи"));
    // Lets eventFilter treat Enter in the results as a double click.
    SG_FoundKeys->installEventFilter(this);
    page->addWidget(SG_FoundKeys, 1);
    resize(420, 420);

    // Created after the grid so it can bind to the grid's model.
    foundRows_ = std::make_unique<TFoundRows>(*this, *SG_FoundKeys->GridModel());

    connect(Edit_Number, &QLineEdit::textChanged, this, &TForm4::Edit_NumberChange);
    connect(SG_FoundKeys, &widgets::TStringGrid::currentCellChanged, this, &TForm4::SG_FoundKeysSelection);
    connect(SG_FoundKeys, &widgets::TStringGrid::fixedCellClicked, this, &TForm4::SG_FoundKeysHeaderClick);
    connect(SG_FoundKeys, &widgets::TStringGrid::cellDoubleClicked, this, [this] { SG_FoundKeysDblClick(); });
}

TForm4::~TForm4() = default;

void TForm4::TakeKeys(const qd::TKeyTable& table) {
    found_.clear();
    // Empties the results and refreshes the grid before the copies change, so no row points into
    // the old vectors. Index r of numbers_ and codes_ is data row r of the table, which is what
    // FindKey returns.
    foundRows_->Reset();
    numbers_.clear();
    codes_.clear();
    numbers_.reserve(table.RowCount());
    codes_.reserve(table.RowCount());
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
        numbers_.emplace_back(table.Cell(r, qd::kcol::Number));
        codes_.emplace_back(table.Cell(r, qd::kcol::Code));
    }
}

std::optional<std::size_t> TForm4::FindKey(const qd::TKeyTable& table) {
    TakeKeys(table);
    // chosen_ is cleared here and again in FormShow. A value survives only if a double click
    // happens during exec.
    chosen_.reset();
    const int result = exec();
    // The copies are released after closing. The result is kept only when the dialog was accepted,
    // so Escape or closing gives nothing.
    found_.clear();
    foundRows_->Reset();
    numbers_.clear();
    codes_.clear();
    return result == QDialog::Accepted ? chosen_ : std::nullopt;
}

void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Skips show events sent by the window system so that only opening the dialog reruns the
    // search.
    if (!event->spontaneous()) FormShow();
}

void TForm4::FormShow() {
    chosen_.reset();
    Search();
    if (!rememberedCode_.isEmpty()) {
        const std::string code = rememberedCode_.toStdString();
        const auto at = std::find_if(found_.begin(), found_.end(), [&](std::size_t key) { return codes_[key] == code; });
        // Grid row 0 is the title row, so result n sits on grid row n + 1. A remembered code found
        // at position 2 of found_ selects grid row 3.
        if (at != found_.end()) SG_FoundKeys->SetCurrentCell(1, 1 + static_cast<int>(at - found_.begin()));
    }
    Edit_Number->setFocus();
}

void TForm4::Search() {
    // Resetting the rows can move the current cell, which calls SG_FoundKeysSelection and
    // overwrites rememberedCode_. Both exits therefore restore it.
    const QString kept = rememberedCode_;  // replacing the rows must not forget the chosen code
    found_.clear();
    const auto pattern = qd::MakeKeySearchPattern(Edit_Number->text().toStdString());
    // An invalid pattern shows its error text in place of the count and leaves the results empty.
    if (pattern.error != qd::TKeySearchError::None) {
        foundRows_->Reset();
        Label_Comment->setText(QString::fromUtf8(qd::KeySearchErrorText(pattern.error)));
        rememberedCode_ = kept;
        return;
    }
    // Matches the pattern's digits against the key codes, not the number texts.
    found_ = qd::FindKeyCodes(codes_, pattern.digits);
    foundRows_->Reset();
    rememberedCode_ = kept;
    Label_Comment->setText(QStringLiteral("Найдено ключей: %1").arg(found_.size()));
}

void TForm4::Edit_NumberChange() { Search(); }

void TForm4::RB_FormatXClick() {
    Edit_Number->setFocus();
    Search();
}

void TForm4::SG_FoundKeysSelection(int /*col*/, int row) {
    // Row 0 is the title row. Column 2 holds the code, which later reselects this key.
    if (row >= 1 && row < SG_FoundKeys->RowCount()) rememberedCode_ = SG_FoundKeys->Cell(2, row);
}

void TForm4::SG_FoundKeysHeaderClick(int col, int row) {
    // A click on a row number moves the current cell to the number column of that row.
    if (col == 0 && row >= 1) SG_FoundKeys->SetCurrentCell(1, row);
}

void TForm4::SG_FoundKeysDblClick() {
    const int row = SG_FoundKeys->CurrentRow();
    // The grid row minus one indexes found_. The title row or a row beyond the results is ignored.
    if (row < 1 || static_cast<std::size_t>(row - 1) >= found_.size()) return;
    chosen_ = found_[static_cast<std::size_t>(row - 1)];
    accept();
}

bool TForm4::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the results acts as a double click.
    if (watched == SG_FoundKeys && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Return and Enter are consumed even when no result is current.
            SG_FoundKeysDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace app
