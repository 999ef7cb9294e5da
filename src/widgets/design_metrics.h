// Design units: the widths the window was laid out in (pixels of an 8-point
// dialog font at 96 DPI) and how they become pixels on this screen.
//
// Every fixed width of a column, panel or button is written in design units and
// goes through here, so the window looks the same in proportion whatever font and
// DPI the desktop uses, and a width can never cut the value it is meant to hold:
// the widest sample text of a box wins over its design width.
//
// Widths kept in the settings file stay in design units (files move between
// machines); DesignToPx on reading, PxToDesign when the user resized something.
#pragma once

#include <QString>
#include <QStringList>

class QFont;
class QWidget;

namespace widgets {

// Screen pixels per design pixel for `w`'s font on `w`'s screen.
double DesignScale(const QWidget* w);
// The same for a font on the primary screen (before a widget exists).
double DesignScaleFor(const QFont& font, double logicalDpi);

int DesignToPx(const QWidget* w, int design);
int PxToDesign(const QWidget* w, int px);

// Pixels `text` needs in `w`'s font, without any margin.
int TextPx(const QWidget* w, const QString& text);
// The widest of `texts` in `w`'s font plus `margin` pixels on the whole; 0 when none.
int WidestTextPx(const QWidget* w, const QStringList& texts, int margin);

// The pixel width of a box designed `design` wide that must show every one of
// `content` with `margin` pixels of frame and padding around the text.
int FitPx(const QWidget* w, int design, const QStringList& content, int margin);

// Gives a label, button or panel a minimum width of its design width scaled, but
// never less than its widest possible text (`content`, or its own text when empty).
void FitMinimumWidth(QWidget* w, int design, const QStringList& content = {});

}  // namespace widgets
