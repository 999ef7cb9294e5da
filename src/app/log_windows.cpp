#include "app/log_windows.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace app {

TForm2::TForm2(qd::TLogSinks& sinks, QWidget* parent) : QWidget(parent, Qt::Window), sinks_(sinks) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Отладка"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(640, 400);

    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("FLog"));
    FLog->setReadOnly(true);
    FLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    FLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FLog->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clear = new QAction(QStringLiteral("Очистить"), FLog);
    clear->setObjectName(QStringLiteral("MenuItem_Clear"));
    connect(clear, &QAction::triggered, this, &TForm2::MenuClearClick);
    FLog->addAction(clear);

    // The frame trace writes every frame sent and received as hexadecimal bytes.
    CB_TraceFrames = new QCheckBox(QStringLiteral("Трассировка кадров"), this);
    CB_TraceFrames->setObjectName(QStringLiteral("CB_TraceFrames"));
    CB_TraceFrames->setChecked(sinks_.TraceFrames());
    connect(CB_TraceFrames, &QCheckBox::toggled, this, &TForm2::CB_TraceFramesClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FLog, 1);
    layout->addWidget(CB_TraceFrames);

    sinks_.AttachDebugView(this);
}

TForm2::~TForm2() { sinks_.DebugViewDestroyed(); }

void TForm2::AppendDebugLine(const std::string& line) { FLog->appendPlainText(QString::fromStdString(line)); }

void TForm2::MenuClearClick() { FLog->clear(); }

void TForm2::CB_TraceFramesClick(bool checked) { sinks_.SetTraceFrames(checked); }

void TForm2::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

TFormErrors::TFormErrors(qd::TLogSinks& sinks, QWidget* parent) : QWidget(parent, Qt::Window), sinks_(sinks) {
    setObjectName(QStringLiteral("FormErrors"));
    setWindowTitle(QStringLiteral("Сообщения"));
    resize(640, 300);
    FErrLog = new QPlainTextEdit(this);
    FErrLog->setObjectName(QStringLiteral("FErrLog"));
    FErrLog->setReadOnly(true);
    FErrLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FErrLog);
    sinks_.AttachMessagesView(this);
}

TFormErrors::~TFormErrors() { sinks_.MessagesViewDestroyed(); }

void TFormErrors::AppendMessageLine(const std::string& line) {
    FErrLog->appendPlainText(QString::fromStdString(line));
}

void TFormErrors::SetMessagesText(const std::deque<std::string>& lines) {
    QString text;
    for (const auto& line : lines) {
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += QString::fromStdString(line);
    }
    FErrLog->setPlainText(text);
}

void TFormErrors::ShowAndRaise() {
    show();
    raise();
}

void TFormErrors::closeEvent(QCloseEvent* event) {
    FErrLog->clear();
    QWidget::closeEvent(event);
}

}  // namespace app
