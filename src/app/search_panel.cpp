/*
 * Builds the search group box: five push buttons, a checkable tool button for address editing, a
 * "found" count and the five-column grid of found controllers. These are stacked as a two-row
 * button grid, a count row, and the grid, which takes the spare height. Every widget is a public
 * pointer with an object name. The panel connects no signals, so all behaviour comes from the code
 * that wires these pointers.
 */
#include "app/search_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/string_grid.h"
#include "widgets/value_label.h"

namespace app {

namespace {

// Parenting the button to the panel at creation makes the panel its owner before the layout takes
// it, and the object name lets the button be found by name.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}

}  // namespace

TSearchPanel::TSearchPanel(QWidget* parent) : QGroupBox(QStringLiteral("Поиск"), parent) {
    setObjectName(QStringLiteral("GB_Search"));

    Btn_SearchAll = MakeButton(this, "Btn_SearchAll", QStringLiteral("Найти"), QStringLiteral("Начать поиск контроллеров"));
    Btn_SearchIP = MakeButton(this, "Btn_SearchIP", QStringLiteral("IP"), QStringLiteral("Начать поиск по IP"));
    Btn_SearchQD243 =
        MakeButton(this, "Btn_SearchQD243", QStringLiteral("QD 2.43"), QStringLiteral("Начать поиск QD 2.43"));
    Btn_SearchAllStop =
        MakeButton(this, "Btn_SearchAllStop", QStringLiteral("Стоп"), QStringLiteral("Закончить поиск контроллеров"));
    Btn_SearchClr = MakeButton(this, "Btn_SearchClr", QStringLiteral("X"), QStringLiteral("Очистить список поиска"));
    // Searching needs a connection; the window enables them on connect.
    Btn_SearchAll->setEnabled(false);
    // Btn_SearchQD243 and Btn_SearchClr are left enabled here, so only these three wait for the
    // window.
    Btn_SearchIP->setEnabled(false);
    Btn_SearchAllStop->setEnabled(false);

    TB_EditAdresses = new QToolButton(this);
    TB_EditAdresses->setObjectName(QStringLiteral("TB_EditAdresses"));
    TB_EditAdresses->setText(QStringLiteral("Редактировать адреса"));
    TB_EditAdresses->setToolTip(QStringLiteral("Кнопка включения режима редактирования 485 адресов контроллеров"));
    TB_EditAdresses->setCheckable(true);

    Label_LblFound = new QLabel(QStringLiteral("Найдено:"), this);
    Label_LblFound->setObjectName(QStringLiteral("Label_LblFound"));
    // Kept as a TValueLabel pointer so that SetValueCaption can be called on it below; the field
    // itself only holds it as a QLabel.
    auto* foundCount = new widgets::TValueLabel(this);
    Panel_FoundCount = foundCount;
    Panel_FoundCount->setObjectName(QStringLiteral("Panel_FoundCount"));
    Panel_FoundCount->setFrameShape(QFrame::Panel);
    Panel_FoundCount->setFrameShadow(QFrame::Sunken);
    Panel_FoundCount->setMinimumWidth(40);
    // The buddy ties the caption to the count for keyboard and accessibility purposes.
    Label_LblFound->setBuddy(Panel_FoundCount);
    widgets::SetValueCaption(foundCount, Label_LblFound->text());

    auto* grid = new widgets::TStringGrid(QStringLiteral("SG_FoundAddresses"), this);
    SG_FoundAddresses = grid;
    grid->setObjectName(QStringLiteral("SG_FoundAddresses"));
    // colCount is 5, one column per TFoundCol entry, and the single fixed row holds the titles.
    grid->SetColCount(colCount);
    grid->SetFixedCols(0);
    grid->SetFixedRows(1);
    // One row means the header only, so the list starts with no controllers in it.
    grid->SetRowCount(1);
    // The titles and the widths below follow TFoundCol order: Addr, S/N, mode, ID, result.
    grid->SetTitles({QStringLiteral("Addr"), QStringLiteral("S/N"), QStringLiteral("Реж."), QStringLiteral("ID"),
                     QStringLiteral("Результат установки адреса")});
    grid->SetColWidths({50, 50, 32, 64, 64});
    grid->SetColAlignment(colAddr, Qt::AlignCenter);
    // ID and the address-setting result are hidden, and the read-only marks leave only Addr and
    // mode editable once editing is switched on.
    grid->SetColHidden(colId, true);
    grid->SetColHidden(colResult, true);
    grid->SetColReadOnly(colSerial, true);
    grid->SetColReadOnly(colId, true);
    grid->SetColReadOnly(colResult, true);
    grid->SetTitleClickSorts(true);
    grid->SetRowSelect(true);
    // The grid starts read-only; the address column becomes editable only when something turns
    // editing on.
    grid->SetEditable(false);

    auto* buttons = new QGridLayout;
    buttons->addWidget(Btn_SearchAll, 0, 0);
    buttons->addWidget(Btn_SearchIP, 0, 1);
    buttons->addWidget(Btn_SearchQD243, 0, 2);
    buttons->addWidget(Btn_SearchAllStop, 1, 0);
    buttons->addWidget(Btn_SearchClr, 1, 1);
    buttons->addWidget(TB_EditAdresses, 1, 2);

    auto* count = new QHBoxLayout;
    count->addWidget(Label_LblFound);
    count->addWidget(Panel_FoundCount);
    count->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(count);
    // Stretch factor 1 gives the grid all the height the two layout rows above do not use.
    layout->addWidget(grid, 1);
}

}  // namespace app
