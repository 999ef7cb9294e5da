/*
 * Provides shared in-cell editors for settings grids: one QSpinBox laid over a grid cell for
 * values from 0 to 255, and one popup menu of numbered choices. Grids are registered under an
 * integer id together with a handler for menu choices. The spin's place is packed into spinTag_ as
 * grid<<16 | col<<8 | row, and a tag below 0x10000 means the spin is not attached, so only grids
 * with an id of 1 or more can hold the spin. Spin changes are written to the cell at once; Enter
 * commits the value and Esc restores the text saved when the spin got focus. placing_ stops writes
 * back to the cell while the code itself sets the spin's value.
 */
#include "settings/settings_editors.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QSpinBox>

#include <algorithm>

#include "widgets/string_grid.h"

namespace app {

namespace {

// CellOf keeps column and row without the grid; ColOf and RowOf take one byte each, so tag
// 0x020305 is grid 2, column 3, row 5.
int CellOf(int tag) { return tag & 0xFFFF; }
int ColOf(int tag) { return (tag >> 8) & 0xFF; }
int RowOf(int tag) { return tag & 0xFF; }

}  // namespace

std::optional<int> CellInt(const QString& text) {
    bool ok = false;
    // Surrounding blanks are ignored; empty or non-numeric text gives no value.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Non-numeric text counts as 0 and a negative cap means no cap: "7" with cap 10 gives "10", and
// "abc" gives "5".
QString PlusFive(const QString& text, int cap) {
    int value = CellInt(text).value_or(0) + 5;
    if (cap >= 0) value = std::min(value, cap);
    return QString::number(value);
}

TSettingsEditors::TSettingsEditors(QWidget* owner) : QObject(owner) {
    spin_ = new QSpinBox(owner);
    spin_->setObjectName(QStringLiteral("SpinEdit_Sec"));
    spin_->setRange(0, 255);
    spin_->setProperty("Tag", 0);
    spin_->setKeyboardTracking(false);  // typed digits reach the cell on Enter, so Esc can drop them
    spin_->setAccessibleName(QStringLiteral("секунды"));
    spin_->hide();
    spin_->installEventFilter(this);
    connect(spin_, &QSpinBox::valueChanged, this, &TSettingsEditors::SpinEdit_SecChange);

    popup_ = new QMenu(owner);
    popup_->setObjectName(QStringLiteral("PopupMenu_Settings"));
    connect(popup_, &QMenu::triggered, this, &TSettingsEditors::PopupMenu_SettingsClick);
}

void TSettingsEditors::RegisterGrid(int grid, widgets::TStringGrid* sg, TChoiceHandler onChoice) {
    grids_[grid] = {sg, std::move(onChoice)};
    connect(sg, &widgets::TStringGrid::currentCellChanged, this,
            [this, grid](int col, int row) { OnCurrentCellChanged(grid, col, row); });
    // A click on the cell the editor already lies over gives it the keyboard again.
    connect(sg, &widgets::TStringGrid::cellClicked, this, [this, grid](int col, int row) {
        if (SpinAttachedTo(grid, col, row)) FocusSpin();
    });
    // The grid's key presses pass through eventFilter, so Enter or F2 on the attached cell can put
    // the keyboard back in the spin.
    sg->installEventFilter(this);
}

widgets::TStringGrid* TSettingsEditors::Grid(int grid) const {
    const auto it = grids_.find(grid);
    return it == grids_.end() ? nullptr : it->second.first.data();
}

// ---- SpinEdit_Sec -------------------------------------------------------------------

void TSettingsEditors::AttachSpin(int grid, int col, int row) {
    widgets::TStringGrid* sg = Grid(grid);
    if (!sg || !spin_) return;
    // placing_ keeps the setValue below from writing back to the cell through SpinEdit_SecChange.
    placing_ = true;
    spinTag_ = (grid << 16) | (col << 8) | row;
    spin_->setProperty("Tag", spinTag_);
    // One spin serves every registered grid, so it moves into the grid it is about to edit.
    if (spin_->parentWidget() != sg) spin_->setParent(sg);
    spin_->setGeometry(sg->CellRect(col, row));
    // A non-numeric cell shows 0 in the spin.
    spin_->setValue(CellInt(sg->Cell(col, row)).value_or(0));
    spin_->show();
    spin_->raise();
    placing_ = false;
    FocusSpin();
}

void TSettingsEditors::FocusSpin() {
    widgets::TStringGrid* sg = spinTag_ >= 0x10000 ? Grid(spinTag_ >> 16) : nullptr;
    if (!sg || !spin_) return;
    // The cell text at the moment of focus is what Esc later restores.
    spinOriginal_ = sg->Cell(ColOf(spinTag_), RowOf(spinTag_));
    spin_->setFocus(Qt::OtherFocusReason);
    spin_->selectAll();  // the first digit typed replaces the value
}

void TSettingsEditors::LeaveSpin(bool commit) {
    widgets::TStringGrid* sg = spinTag_ >= 0x10000 ? Grid(spinTag_ >> 16) : nullptr;
    if (!sg || !spin_) return;
    if (commit) {
        // interpretText applies digits that are typed but not yet taken, since keyboard tracking
        // is off, and the value is then written to the cell directly.
        spin_->interpretText();
        SpinEdit_SecChange(spin_->value());
    } else {
        // Esc puts back the saved text and sets the spin from it without writing to the cell.
        sg->SetCell(ColOf(spinTag_), RowOf(spinTag_), spinOriginal_);
        UpdateSGToSpinEdit();
    }
    // After either path the cell's current text becomes the new restore point, and the keyboard
    // goes back to the grid.
    spinOriginal_ = sg->Cell(ColOf(spinTag_), RowOf(spinTag_));
    sg->setFocus(Qt::OtherFocusReason);
}

bool TSettingsEditors::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter and Esc on the spin are consumed, so the grid does not also receive them.
    if (watched == spin_ && spinTag_ >= 0x10000) {
        if (enter || key->key() == Qt::Key_Escape) {
            LeaveSpin(enter);
            return true;
        }
    } else if (spinTag_ >= 0x10000 && watched == Grid(spinTag_ >> 16) && (enter || key->key() == Qt::Key_F2)) {
        auto* sg = static_cast<widgets::TStringGrid*>(watched);
        const QPoint cursor = sg->CursorCell();  // not on a fixed cell
        // Enter or F2 returns to the spin only when the cell under the mouse cursor is the current
        // cell and the spin lies over it; otherwise the key passes on.
        if (cursor == QPoint(sg->CurrentCol(), sg->CurrentRow()) && SpinAttachedTo(spinTag_ >> 16, cursor.x(), cursor.y())) {
            FocusSpin();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TSettingsEditors::DetachSpin() {
    // Tag 0 is below 0x10000, so every spin path treats the spin as unattached.
    spinTag_ = 0;
    if (!spin_) return;
    spin_->setProperty("Tag", 0);
    spin_->hide();
}

bool TSettingsEditors::SpinAttachedTo(int grid, int col, int row) const {
    // Uses the same packing as AttachSpin: grid 1, column 2, row 3 matches only tag 0x010203.
    return spinTag_ == ((grid << 16) | (col << 8) | row);
}

void TSettingsEditors::SpinEdit_SecChange(int value) {
    // Ignored while the code sets the value itself or while no cell is attached.
    if (placing_ || spinTag_ < 0x10000) return;
    if (widgets::TStringGrid* sg = Grid(spinTag_ >> 16)) sg->SetCell(ColOf(spinTag_), RowOf(spinTag_), QString::number(value));
}

// Pulls the attached cell into the spin; it is called after code changes cells under the spin, and
// it also resets the text that Esc restores.
void TSettingsEditors::UpdateSGToSpinEdit() {
    if (!spin_) return;
    int value = 0;
    widgets::TStringGrid* sg = spinTag_ >= 0x10000 ? Grid(spinTag_ >> 16) : nullptr;
    if (sg) value = CellInt(sg->Cell(ColOf(spinTag_), RowOf(spinTag_))).value_or(0);
    placing_ = true;
    spin_->setValue(value);
    placing_ = false;
    if (sg) spinOriginal_ = sg->Cell(ColOf(spinTag_), RowOf(spinTag_));
}

void TSettingsEditors::AddFive(int grid, int row, int firstCol, int lastCol, int cap) {
    widgets::TStringGrid* sg = Grid(grid);
    if (!sg) return;
    for (int col = firstCol; col <= lastCol; ++col) sg->SetCell(col, row, PlusFive(sg->Cell(col, row), cap));
    // If the spin lies in the changed row, it is set to the new value.
    UpdateSGToSpinEdit();
}

void TSettingsEditors::SetZero(int grid, int row, int firstCol, int lastCol) {
    widgets::TStringGrid* sg = Grid(grid);
    if (!sg) return;
    for (int col = firstCol; col <= lastCol; ++col) {
        sg->SetCell(col, row, QStringLiteral("0"));
        // The cell already holds "0", so only the spin's value is set here, with placing_ set.
        if (SpinAttachedTo(grid, col, row) && spin_) {
            placing_ = true;
            spin_->setValue(0);
            placing_ = false;
        }
    }
}

void TSettingsEditors::OnCurrentCellChanged(int grid, int col, int row) {
    if (spinTag_ < 0x10000 || (spinTag_ >> 16) != grid) return;
    // Compares only column and row: moving to another cell in the same grid detaches the spin, and
    // cell changes in other grids are ignored.
    if (CellOf(spinTag_) != ((col << 8) | row)) DetachSpin();
}

// ---- PopupMenu_Settings -------------------------------------------------------------

void TSettingsEditors::ShowChoices(int grid, int col, int row, const TChoiceItems& items, std::optional<int> current,
                                   const QPoint& globalPos) {
    if (!popup_) return;
    popup_->clear();
    for (const auto& [value, text] : items) {
        // Each entry reads "value - text" and is ticked when its value equals current.
        QAction* action = popup_->addAction(QStringLiteral("%1 - %2").arg(value).arg(text));
        action->setCheckable(true);
        action->setChecked(current && *current == value);
        // The action tag packs grid<<24 | value<<16 | col<<8 | row: grid 1, value 2, column 3, row
        // 4 gives 0x01020304.
        action->setProperty("Tag", (grid << 24) | (value << 16) | (col << 8) | row);
    }
    popup_->popup(globalPos);
}

void TSettingsEditors::PopupMenu_SettingsClick(QAction* action) {
    if (!action) return;
    const int tag = action->property("Tag").toInt();
    // The grid is read back from the top byte with mask 0x7F; the handler then receives the value,
    // the column and the row.
    const auto it = grids_.find((tag >> 24) & 0x7F);
    if (it == grids_.end() || !it->second.second) return;
    it->second.second((tag >> 16) & 0xFF, ColOf(tag), RowOf(tag));
}

}  // namespace app
