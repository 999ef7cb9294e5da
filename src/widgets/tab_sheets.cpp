/*
 * Keeps every sheet of a QTabWidget in a fixed logical order, while hidden sheets are taken out of
 * the tab bar. Each entry holds a guarded pointer to its sheet and the title, icon and tool tip
 * needed to put it back. Bar indexes are always looked up from the widget with indexOf, so
 * removals and insertions never leave a stale index behind.
 */
#include "widgets/tab_sheets.h"

#include <QTabWidget>

namespace widgets {

TTabSheets::TTabSheets(QTabWidget* tabs) : QObject(tabs), tabs_(tabs) {}

int TTabSheets::Add(QWidget* sheet, const QString& title) {
    sheets_.push_back({sheet, title, {}, {}});
    tabs_->addTab(sheet, title);
    return Count() - 1;
}

QWidget* TTabSheets::Sheet(int logical) const {
    // An entry whose widget has been destroyed gives nullptr here, so that sheet counts as hidden
    // and SetShown ignores it.
    return logical >= 0 && logical < Count() ? sheets_[static_cast<std::size_t>(logical)].widget.data() : nullptr;
}

int TTabSheets::LogicalOf(const QWidget* sheet) const {
    for (int i = 0; i < Count(); ++i)
        if (sheet && sheets_[static_cast<std::size_t>(i)].widget == sheet) return i;
    return -1;
}

int TTabSheets::LogicalAt(int barIndex) const {
    return barIndex < 0 ? -1 : LogicalOf(tabs_->widget(barIndex));
}

int TTabSheets::BarIndexOf(int logical) const {
    QWidget* sheet = Sheet(logical);
    return sheet ? tabs_->indexOf(sheet) : -1;
}

bool TTabSheets::IsShown(int logical) const { return BarIndexOf(logical) >= 0; }

void TTabSheets::SetShown(int logical, bool shown) {
    QWidget* sheet = Sheet(logical);
    if (!sheet || IsShown(logical) == shown) return;
    TSheet& entry = sheets_[static_cast<std::size_t>(logical)];
    if (!shown) {
        // Keep what the bar knew of the tab, which may have changed since it was added.
        const int at = tabs_->indexOf(sheet);
        entry.title = tabs_->tabText(at);
        entry.icon = tabs_->tabIcon(at);
        entry.toolTip = tabs_->tabToolTip(at);
        tabs_->removeTab(at);
        return;
    }
    // The insert position is the number of shown sheets with a lower logical index. With sheets 0
    // to 3, sheet 1 hidden and sheet 2 being shown, only sheet 0 is counted, so sheet 2 goes in at
    // bar index 1.
    int at = 0;
    for (int i = 0; i < logical; ++i)
        if (IsShown(i)) ++at;
    at = tabs_->insertTab(at, sheet, entry.icon, entry.title);
    tabs_->setTabToolTip(at, entry.toolTip);
}

bool TTabSheets::ShowSheet(int logical) {
    const int at = BarIndexOf(logical);
    if (at < 0) return false;
    tabs_->setCurrentIndex(at);
    return true;
}

int TTabSheets::Current() const { return LogicalAt(tabs_->currentIndex()); }

}  // namespace widgets
