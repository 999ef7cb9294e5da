// What screen readers and other assistive tools see of a TStringGrid.
//
// Qt's accessible table classes are private, and they would not know that the fixed rows
// and columns are drawn by panes over the margins. This interface presents the grid as a
// table whose children are all its cells, fixed ones included, numbered row by row
// (index = row * ColCount() + col). Each cell has its text as name, its place on the screen
// as rect, the role Button for the button look (Cell otherwise) and the action "Press",
// which does what a click does, on button, check-box and fixed cells (a fixed cell is a
// header that acts on a click).
#pragma once

namespace widgets {

class TStringGrid;

// The index of a cell among the children of the grid's accessible interface.
int AccessibleCellIndex(const TStringGrid& grid, int col, int row);

// Registers the interface factory; once per process, called by every grid's constructor.
void InstallStringGridAccessible();

}  // namespace widgets
