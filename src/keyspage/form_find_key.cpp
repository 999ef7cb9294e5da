#include "keyspage/form_find_key.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "keys/key_search.h"
#include "widgets/string_grid.h"

namespace app {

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
    SG_FoundKeys->installEventFilter(this);
    page->addWidget(SG_FoundKeys, 1);
    resize(420, 420);

    connect(Edit_Number, &QLineEdit::textChanged, this, &TForm4::Edit_NumberChange);
    connect(SG_FoundKeys, &widgets::TStringGrid::currentCellChanged, this, &TForm4::SG_FoundKeysSelection);
    connect(SG_FoundKeys, &widgets::TStringGrid::fixedCellClicked, this, &TForm4::SG_FoundKeysHeaderClick);
    connect(SG_FoundKeys, &widgets::TStringGrid::cellDoubleClicked, this, [this] { SG_FoundKeysDblClick(); });
}

void TForm4::TakeKeys(const qd::TKeyTable& table) {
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
    chosen_.reset();
    const int result = exec();
    numbers_.clear();
    codes_.clear();
    return result == QDialog::Accepted ? chosen_ : std::nullopt;
}

void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TForm4::FormShow() {
    chosen_.reset();
    Search();
    if (!rememberedCode_.isEmpty()) {
        for (int row = 1; row < SG_FoundKeys->RowCount(); ++row)
            if (SG_FoundKeys->Cell(2, row) == rememberedCode_) {
                SG_FoundKeys->SetCurrentCell(1, row);
                break;
            }
    }
    Edit_Number->setFocus();
}

void TForm4::Search() {
    const QString kept = rememberedCode_;  // cutting the grid must not forget the chosen code
    SG_FoundKeys->ClearRows();
    found_.clear();
    const auto pattern = qd::MakeKeySearchPattern(Edit_Number->text().toStdString());
    if (pattern.error != qd::TKeySearchError::None) {
        Label_Comment->setText(QString::fromUtf8(qd::KeySearchErrorText(pattern.error)));
        rememberedCode_ = kept;
        return;
    }
    found_ = qd::FindKeyCodes(codes_, pattern.digits);
    std::vector<QStringList> rows;
    rows.reserve(found_.size());
    for (std::size_t i : found_)
        rows.push_back({QString(), QString::fromStdString(numbers_[i]), QString::fromStdString(codes_[i])});
    SG_FoundKeys->AppendRows(rows);
    rememberedCode_ = kept;
    Label_Comment->setText(QStringLiteral("Найдено ключей: %1").arg(found_.size()));
}

void TForm4::Edit_NumberChange() { Search(); }

void TForm4::RB_FormatXClick() {
    Edit_Number->setFocus();
    Search();
}

void TForm4::SG_FoundKeysSelection(int /*col*/, int row) {
    if (row >= 1 && row < SG_FoundKeys->RowCount()) rememberedCode_ = SG_FoundKeys->Cell(2, row);
}

void TForm4::SG_FoundKeysHeaderClick(int col, int row) {
    if (col == 0 && row >= 1) SG_FoundKeys->SetCurrentCell(1, row);
}

void TForm4::SG_FoundKeysDblClick() {
    const int row = SG_FoundKeys->CurrentRow();
    if (row < 1 || static_cast<std::size_t>(row - 1) >= found_.size()) return;
    chosen_ = found_[static_cast<std::size_t>(row - 1)];
    accept();
}

bool TForm4::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the results acts as a double click.
    if (watched == SG_FoundKeys && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SG_FoundKeysDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace app
