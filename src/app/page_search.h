// The content of the "Поиск" tab: FLog2, the search log.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace app {

class TSearchPage : public QWidget {
public:
    explicit TSearchPage(QWidget* parent = nullptr);

    // Adds one line at the end (an empty text adds an empty line).
    void AppendLine(const QString& line);
    QStringList Lines() const;

    QPlainTextEdit* FLog2;
    QPushButton* Btn_Batch;  // "Пакетные операции…" on the found controllers

private:
    bool any_ = false;
};

}  // namespace app
