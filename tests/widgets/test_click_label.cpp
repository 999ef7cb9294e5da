// A label that acts as a button: seen as one by assistive tools, pressed from the keyboard.
#include "widgets/click_label.h"
#include "widgets/named_combo_box.h"

#include "grid_test_util.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <gtest/gtest.h>

namespace widgets {
namespace {

// StrongFocus lets the label take focus by Tab or click, which the Space and Return presses below
// need.
TEST(ClickLabel, IsAButtonWithItsTextAndPressedByActionSpaceAndEnter) {
    TClickLabel label(QStringLiteral("СЕКУНД (минут)"));
    int clicks = 0;
    QObject::connect(&label, &TClickLabel::clicked, [&] { ++clicks; });
    EXPECT_EQ(label.focusPolicy(), Qt::StrongFocus);

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    // With no accessible name of its own, the name falls back to the label's text.
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("СЕКУНД (минут)")) << "no name of its own: its text";
    label.setAccessibleName(QStringLiteral("единица времени"));
    label.setText(QStringLiteral("МИНУТ (секунд)"));
    // Once a name is set, it stays the name, and the shown text is reported as the value,
    // following later setText calls.
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("единица времени"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("МИНУТ (секунд)"));

    ASSERT_NE(iface->actionInterface(), nullptr);
    ASSERT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The press action emits clicked once, the same as a mouse click.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
    test::SendKey(&label, Qt::Key_Space);
    test::SendKey(&label, Qt::Key_Return);
    // Space and Return each add one click, so the count goes from 1 to 3.
    EXPECT_EQ(clicks, 3);
    // A key with text that is neither Space nor Return does not click.
    test::SendKey(&label, Qt::Key_A, QStringLiteral("a"));
    EXPECT_EQ(clicks, 3);
}

// An editable combo keeps its accessible name both while empty and after items arrive; the value
// is the current item's text, or empty when there is none.
TEST(NamedComboBox, KeepsItsNameWhileEmptyAndShowsItsValue) {
    TNamedComboBox box;
    box.setEditable(true);
    box.setAccessibleName(QStringLiteral("Тип контроллера"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::ComboBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Тип контроллера"));
    EXPECT_EQ(iface->text(QAccessible::Value), QString());
    box.addItems({QStringLiteral("VI8"), QStringLiteral("DI4")});
    box.setCurrentIndex(1);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Тип контроллера"));
    EXPECT_EQ(iface->text(QAccessible::Value), QStringLiteral("DI4"));
}

}  // namespace
}  // namespace widgets
