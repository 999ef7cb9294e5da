// A combo box that keeps its accessible name while it shows nothing.
//
// On Linux Qt's accessible combo box gives its current text as its name, so a box that is
// still empty (the model box before the controller is identified) is read out as nothing.
// This one is named by its accessible name, falling back to Qt's answer when it has none;
// its value stays the text it shows.
#pragma once

#include <QComboBox>

namespace widgets {

class TNamedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TNamedComboBox(QWidget* parent = nullptr);
};

}  // namespace widgets
