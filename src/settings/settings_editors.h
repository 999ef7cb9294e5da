// The cell editors the loop grid (grid 1) and the door grid (grid 2) share.
//
// SpinEdit_Sec: an integer editor 0..255 laid over the current delay cell of
// a grid. Its Tag is (grid << 16) | (column << 8) | row, 0 when it is not
// attached. It writes its value back into that cell (not while it is being
// placed or reloaded) and hides, with tag 0, once the cell stops being current.
// It takes the keyboard focus when placed, so that typed digits go to it and not to the
// grid's cursor. Typed text is written on Enter (or when the focus leaves it), the arrows
// write at once; Esc puts back the value the cell had and returns the focus to the grid, as
// Enter does. Enter, F2 or a click on the cell brings the focus back to the editor.
//
// PopupMenu_Settings: the choice menu of the type, zone, loop and passage
// rows, rebuilt for every opening from (value, text) pairs. Item captions are
// "%d - %s", the current value is ticked, and each item's Tag is
// (grid << 24) | (value << 16) | (column << 8) | row; column 255 stands for
// every loop column. The choice goes to the handler of the grid.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSpinBox>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "widgets/string_grid.h"

class QAction;

namespace app {

// Grid numbers of the editor tags.
constexpr int kGridLoops = 1;
constexpr int kGridDoors = 2;
// The popup column that stands for every loop column.
constexpr int kPopupAllColumns = 255;

using TChoiceItems = std::vector<std::pair<int, QString>>;
// A popup choice: the value and the cell (column may be kPopupAllColumns).
using TChoiceHandler = std::function<void(int value, int col, int row)>;

// The integer of a cell text, or nothing.
std::optional<int> CellInt(const QString& text);
// "+5" on a cell: its integer (0 when it holds none) plus 5, at most `cap`
// when cap >= 0.
QString PlusFive(const QString& text, int cap = -1);

class TSettingsEditors : public QObject {
    Q_OBJECT
public:
    // The editors are widgets of `owner` (the settings tab) until placed in a grid.
    explicit TSettingsEditors(QWidget* owner);

    // A grid that uses the editors, with the handler of its popup choices.
    void RegisterGrid(int grid, widgets::TStringGrid* sg, TChoiceHandler onChoice);
    widgets::TStringGrid* Grid(int grid) const;

    // ---- SpinEdit_Sec
    QSpinBox* SpinEdit_Sec() const { return spin_; }
    int SpinTag() const { return spinTag_; }
    // Lays the editor over the cell, loads the cell's integer and tags it.
    void AttachSpin(int grid, int col, int row);
    // Hides the editor and clears its tag.
    void DetachSpin();
    bool SpinAttachedTo(int grid, int col, int row) const;
    // Reloads the editor from its tagged cell; 0 when the tag names no cell.
    void UpdateSGToSpinEdit();
    // "+5" and "=0" on `row` of columns first..last of a grid ("=0" also zeroes
    // the editor when it is attached to one of those cells).
    void AddFive(int grid, int row, int firstCol, int lastCol, int cap = -1);
    void SetZero(int grid, int row, int firstCol, int lastCol);

    // ---- PopupMenu_Settings
    QMenu* PopupMenu_Settings() const { return popup_; }
    // Rebuilds the menu and opens it at globalPos (without waiting for a choice).
    void ShowChoices(int grid, int col, int row, const TChoiceItems& items, std::optional<int> current,
                     const QPoint& globalPos);

public slots:
    void SpinEdit_SecChange(int value);
    // The click handler of the popup items.
    void PopupMenu_SettingsClick(QAction* action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCurrentCellChanged(int grid, int col, int row);
    void FocusSpin();
    // Leaves the editor for its grid; `commit` writes the typed value, otherwise the
    // cell gets back the text it had when the editor took it.
    void LeaveSpin(bool commit);

    QPointer<QSpinBox> spin_;
    QPointer<QMenu> popup_;
    int spinTag_ = 0;
    bool placing_ = false;
    QString spinOriginal_;  // the tagged cell's text when the editor last took it (for Esc)
    std::map<int, std::pair<QPointer<widgets::TStringGrid>, TChoiceHandler>> grids_;
};

}  // namespace app
