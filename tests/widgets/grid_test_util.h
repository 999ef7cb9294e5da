// Mouse and keyboard helpers that drive a TStringGrid the way a user does.
#pragma once

#include "widgets/string_grid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace widgets::test {

// Sends a mouse event to whatever widget of the grid lies under pos (grid coordinates).
inline void SendMouse(TStringGrid& grid, QEvent::Type type, const QPoint& pos,
                      Qt::MouseButtons buttons = Qt::LeftButton) {
    QWidget* target = grid.childAt(pos);
    if (!target) target = &grid;
    const QPointF local = target->mapFrom(&grid, pos);
    const QPointF global = grid.mapToGlobal(pos);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : buttons;
    QMouseEvent event(type, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void ClickCell(TStringGrid& grid, int col, int row) {
    const QPoint at = grid.CellRect(col, row).center();
    SendMouse(grid, QEvent::MouseButtonPress, at);
    SendMouse(grid, QEvent::MouseButtonRelease, at);
}

inline void SendKey(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

inline void TypeText(QWidget* target, const QString& text) {
    for (QChar ch : text) SendKey(target, ch.toUpper().unicode(), QString(ch));
}

}  // namespace widgets::test
