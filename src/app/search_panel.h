// GB_Search, the "Поиск" group box of the left panel: the found controllers
// and the search buttons. A plain widget; TSearchLogic gives it behaviour.
#pragma once

#include <QGroupBox>

class QLabel;
class QPushButton;
class QToolButton;

namespace widgets {
class TStringGrid;
}

namespace app {

class TSearchPanel : public QGroupBox {
public:
    // Columns of SG_FoundAddresses.
    enum TFoundCol { colAddr = 0, colSerial = 1, colMode = 2, colId = 3, colResult = 4, colCount = 5 };

    explicit TSearchPanel(QWidget* parent = nullptr);

    widgets::TStringGrid* SG_FoundAddresses;
    QLabel* Label_LblFound;
    QLabel* Panel_FoundCount;
    QPushButton* Btn_SearchAll;
    QPushButton* Btn_SearchIP;
    QPushButton* Btn_SearchQD243;
    QPushButton* Btn_SearchAllStop;
    QPushButton* Btn_SearchClr;
    QToolButton* TB_EditAdresses;
};

}  // namespace app
