// The sheets of a QTabWidget in their fixed order, with the ones the model hides taken
// out of the tab bar.
//
// A tab that is only hidden (QTabWidget::setTabVisible) stays in the bar's list: the
// keyboard and screen readers still land on it. Here a hidden sheet is removed from the
// bar and put back at its own place when it is shown again. Code addresses sheets by
// their logical index (their place among all sheets, shown or not), which never changes;
// the bar's indexes do, so they are asked for, never kept.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QTabWidget;
class QWidget;

namespace widgets {

class TTabSheets : public QObject {
    Q_OBJECT

public:
    explicit TTabSheets(QTabWidget* tabs);

    // Appends a sheet to the order and to the bar; returns its logical index.
    int Add(QWidget* sheet, const QString& title);

    int Count() const { return static_cast<int>(sheets_.size()); }
    QWidget* Sheet(int logical) const;
    int LogicalOf(const QWidget* sheet) const;  // -1 when not one of these sheets
    int LogicalAt(int barIndex) const;  // the sheet at a bar index; -1 if none
    int BarIndexOf(int logical) const;  // -1 while the sheet is hidden
    bool IsShown(int logical) const;
    // Hiding removes the tab from the bar (the sheet widget lives on); showing puts it back
    // after the shown sheets that come before it.
    void SetShown(int logical, bool shown);
    // Brings a shown sheet to the front; false when it is hidden.
    bool ShowSheet(int logical);
    int Current() const;  // the logical index of the sheet in front, -1 if none

private:
    struct TSheet {
        QPointer<QWidget> widget;
        QString title;
        QIcon icon;
        QString toolTip;
    };
    QTabWidget* tabs_;
    std::vector<TSheet> sheets_;
};

}  // namespace widgets
