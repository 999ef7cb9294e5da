/*
 * Gives TValueLabel widgets an accessible interface whose name joins the caption with the shown
 * text and whose value is that text alone. Both are read at the moment a screen reader asks. The
 * interface comes from a factory that SetValueCaption installs once for the process.
 */
#include "widgets/value_label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace widgets {

namespace {

class TValueLabelAccessible : public QAccessibleWidget {
public:
    explicit TValueLabelAccessible(TValueLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const TValueLabel*>(widget());
        const QString value = label->text();
        switch (t) {
        case QAccessible::Name:
            return ValueLabelName(label->Caption(), value);
        case QAccessible::Value:
            return value;
        default:
            return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* ValueLabelFactory(const QString& className, QObject* object) {
    // Only the exact TValueLabel class name is served. Returning nullptr for anything else leaves
    // other objects to other factories or to the default interfaces.
    if (className != QLatin1String(TValueLabel::staticMetaObject.className()) || !object) return nullptr;
    return new TValueLabelAccessible(static_cast<TValueLabel*>(object));
}

}  // namespace

QString ValueLabelName(const QString& caption, const QString& value) {
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':'))) name.chop(1);
    const QString shown = value.trimmed();
    return shown.isEmpty() ? name : name + QStringLiteral(": ") + shown;
}

void SetValueCaption(TValueLabel* label, const QString& caption) {
    // The static initialiser runs the install on the first call only, however many labels get a
    // caption.
    static const bool installed = [] {
        QAccessible::installFactory(ValueLabelFactory);
        return true;
    }();
    (void)installed;
    label->caption_ = caption;
    // The name comes from the caption and the text shown; a fixed name would hide the value.
    label->setAccessibleName(QString());
}

}  // namespace widgets
