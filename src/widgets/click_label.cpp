/*
 * Makes a QLabel act as a button. A left-button release inside the label, or Space, Return or
 * Enter pressed with no modifier, emits clicked(). While the label has focus a style focus frame
 * is painted over it, and focus changes repaint it so the frame appears and disappears. The first
 * constructor installs an accessibility factory that gives every TClickLabel an interface with the
 * Button role. That interface reports the label's text as its value and its name, and its press
 * action emits clicked() when the label is enabled.
 */
#include "widgets/click_label.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace widgets {

namespace {

class TClickLabelAccessible : public QAccessibleWidget {
public:
    // The Button role and clicked() as the controlling signal make assistive tools treat the label
    // as a push button.
    explicit TClickLabelAccessible(TClickLabel* label) : QAccessibleWidget(label, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    TClickLabel* Label() const { return static_cast<TClickLabel*>(object()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Label()->text();
        // The shown text stands in for the name only while no accessible name is set. Otherwise
        // the base class supplies it.
        if (t == QAccessible::Name && Label()->accessibleName().isEmpty()) return Label()->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // A disabled label ignores the press action, as a disabled button would.
            if (Label()->isEnabled()) emit Label()->clicked();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {QKeySequence(Qt::Key_Space).toString()};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

QAccessibleInterface* ClickLabelFactory(const QString& className, QObject* object) {
    // The class name must match exactly, so a subclass of TClickLabel reports its own name and
    // gets nullptr here.
    if (className != QLatin1String(TClickLabel::staticMetaObject.className())) return nullptr;
    auto* label = qobject_cast<TClickLabel*>(object);
    return label ? new TClickLabelAccessible(label) : nullptr;
}

}  // namespace

TClickLabel::TClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // A function-local static is initialised once, so the factory is installed a single time
    // however many labels are built.
    static const bool installed = [] {
        QAccessible::installFactory(&ClickLabelFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is dragged off the label and released outside it does not click. Other buttons
    // fall through to QLabel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TClickLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Requiring no modifiers lets Shift+Space, Ctrl+Enter and similar combinations reach QLabel.
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void TClickLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    // The repaint lets paintEvent add or remove the focus frame.
    update();
}

void TClickLabel::focusOutEvent(QFocusEvent* event) {
    QLabel::focusOutEvent(event);
    update();
}

// A label draws no focus of its own: without this frame the keyboard user would not see where it is.
void TClickLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    // The frame is drawn after the label's own painting so it sits on top of the text.
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

}  // namespace widgets
