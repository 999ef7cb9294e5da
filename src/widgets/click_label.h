// A label that acts as a button (the outputs page's time unit, which switches on a click).
//
// A plain QLabel with a click handler is invisible to the keyboard and tells a screen reader
// neither that it can be pressed nor, once it has an accessible name, what it shows. This one
// takes the focus by Tab, is pressed by Space or Enter as well as by the mouse, and is seen by
// assistive tools as a button: its name is its accessible name (or its text), its value the
// text it shows, and its action "Press" emits clicked() as a click does.
#pragma once

#include <QLabel>

namespace widgets {

class TClickLabel : public QLabel {
    Q_OBJECT

public:
    explicit TClickLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace widgets
