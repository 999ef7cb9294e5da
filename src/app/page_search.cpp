/*
 * Builds the search log page: a read-only, non-wrapping log with the batch button above it.
 * AppendLine keeps the view scrolled to the newest line, and any_ records that something was
 * appended so Lines can tell an untouched log from one holding a single empty line.
 */
#include "app/page_search.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app {

TSearchPage::TSearchPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheet_SearchContent"));
    FLog2 = new QPlainTextEdit(this);
    FLog2->setObjectName(QStringLiteral("FLog2"));
    FLog2->setReadOnly(true);
    FLog2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Btn_Batch = new QPushButton(QStringLiteral("Пакетные операции…"), this);
    Btn_Batch->setObjectName(QStringLiteral("Btn_Batch"));
    Btn_Batch->setAccessibleName(QStringLiteral("Пакетные операции с найденными контроллерами"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Btn_Batch, 0, Qt::AlignLeft);
    layout->addWidget(FLog2);
}

void TSearchPage::AppendLine(const QString& line) {
    any_ = true;
    FLog2->appendPlainText(line);
    FLog2->verticalScrollBar()->setValue(FLog2->verticalScrollBar()->maximum());
}

QStringList TSearchPage::Lines() const {
    // An untouched log's text splits into one empty string, so it is answered with an empty list
    // instead; after one empty AppendLine the result is that one empty string.
    if (!any_) return {};
    return FLog2->toPlainText().split(QLatin1Char('\n'));
}

}  // namespace app
