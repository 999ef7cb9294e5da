/*
 * Gives TNamedComboBox its own accessibility interface. The constructor registers
 * NamedComboFactory with QAccessible once per process. The factory answers only for objects of
 * exactly this class name and hands back a TNamedComboAccessible, which reads the box through
 * object() on each query.
 */
#include "widgets/named_combo_box.h"

#include <QAccessibleWidget>
#include <QLineEdit>

namespace widgets {

namespace {

// Qt's own combo interface is private; this one offers what a reader needs of the box:
// name, value, the line edit as child and the action that opens the list.
class TNamedComboAccessible : public QAccessibleWidget {
public:
    // The role stays ComboBox, so readers treat it as one.
    explicit TNamedComboAccessible(TNamedComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    TNamedComboBox* Box() const { return static_cast<TNamedComboBox*>(object()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Box()->currentText();
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);  // the accessible name or the buddy's text
            // An unnamed box is named by its shown text, so the name is empty only when both are
            // empty.
            return name.isEmpty() ? Box()->currentText() : name;
        }
        return QAccessibleWidget::text(t);
    }
    // An editable box exposes its line edit as its only child at index 0. A non-editable box has
    // no children.
    int childCount() const override { return Box()->lineEdit() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && Box()->lineEdit() ? QAccessible::queryAccessibleInterface(Box()->lineEdit()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && Box()->lineEdit() && child->object() == Box()->lineEdit() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // Expandable is always set because the list can always open. Editable follows the box's
        // current setting.
        s.expandable = true;
        s.editable = Box()->isEditable();
        return s;
    }
    // The open-list action comes first, ahead of the base class's actions.
    QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == showMenuAction()) Box()->showPopup();
        else QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* NamedComboFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(TNamedComboBox::staticMetaObject.className())) return nullptr;
    auto* box = qobject_cast<TNamedComboBox*>(object);
    return box ? new TNamedComboAccessible(box) : nullptr;
}

}  // namespace

TNamedComboBox::TNamedComboBox(QWidget* parent) : QComboBox(parent) {
    // The static local is initialised exactly once, so many boxes install the factory a single
    // time. installed exists only to make the lambda run.
    static const bool installed = [] {
        QAccessible::installFactory(&NamedComboFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace widgets
