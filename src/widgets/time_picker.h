// The time picker of the key menus ("Выбрать время ..."): a window "Время"
// with the time field "ЧЧ:ММ", a grid of quick choices (every half hour of
// the working day and the full hours of the rest), the buttons "00:00" and
// "24:00" (the end of the day) and OK / Cancel. It takes and returns "HH:MM".
#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;

namespace widgets {

class TTimePicker : public QDialog {
    Q_OBJECT
public:
    explicit TTimePicker(const QString& time, QWidget* parent = nullptr);

    // "HH:MM" (00:00 .. 23:59, or 24:00); nothing while the field does not hold one.
    std::optional<QString> Time() const;
    void SetTime(const QString& time);

    // Shows the picker modally; nothing when cancelled.
    static std::optional<QString> Pick(const QString& time, QWidget* parent = nullptr);

private:
    QLineEdit* edit_;
};

}  // namespace widgets
