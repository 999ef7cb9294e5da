/*
 * Runs one diagnostic program in a window and streams its merged output into a read-only text box.
 * OpenNetDiag validates the address, shows the window and hands Start the plan from PlanRun. Start
 * either prints why nothing runs or starts a QProcess whose readyRead and finished signals drive
 * AppendOutput and Finished. Stop asks the process to end and kills it after a grace period;
 * closing or destroying the window ends it synchronously through EndProcess. The shared stopped_
 * flag makes Finished report a stop instead of an exit code.
 */
#include "settings/form_net_diag.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

namespace {
// Grace period before a kill, used both by the Stop button and while the window closes.
constexpr int kKillAfterMs = 2000;
}

QStringList& TFormNetDiag::SystemFolders() {
    // A function-local static, so tests can change the list through the returned reference before
    // a window opens.
    static QStringList folders = netdiag::DefaultSystemFolders();
    return folders;
}

TFormNetDiag::TFormNetDiag(const QString& title, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TFormNetDiag"));
    // Closing deletes the window, so both closeEvent and the destructor end the process; the
    // second call returns early because it is no longer running.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    Memo_NetDiag = new QPlainTextEdit(this);
    Memo_NetDiag->setObjectName(QStringLiteral("Memo_NetDiag"));
    Memo_NetDiag->setReadOnly(true);
    Memo_NetDiag->setFont(QFont(QStringLiteral("Monospace")));
    Btn_NetDiagStop = new QPushButton(QStringLiteral("Стоп"), this);
    Btn_NetDiagStop->setObjectName(QStringLiteral("Btn_NetDiagStop"));
    Btn_NetDiagStop->setEnabled(false);
    Label_NetDiagState = new QLabel(this);
    Label_NetDiagState->setObjectName(QStringLiteral("Label_NetDiagState"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Label_NetDiagState, 1);
    bottom->addWidget(Btn_NetDiagStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo_NetDiag);
    layout->addLayout(bottom);
    resize(640, 400);
    connect(Btn_NetDiagStop, &QPushButton::clicked, this, &TFormNetDiag::Btn_NetDiagStopClick);
}

TFormNetDiag::~TFormNetDiag() { EndProcess(); }

void TFormNetDiag::Start(const std::variant<netdiag::TDiagRun, QString>& plan) {
    if (const auto* text = std::get_if<QString>(&plan)) {
        Label_NetDiagState->setText(*text);
        Memo_NetDiag->appendPlainText(*text);
        return;
    }
    const auto& run = std::get<netdiag::TDiagRun>(plan);
    process_ = new QProcess(this);
    // Merging stdout and stderr keeps error messages in order with the normal output.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    connect(process_, &QProcess::readyRead, this, &TFormNetDiag::AppendOutput);
    connect(process_, &QProcess::finished, this, &TFormNetDiag::Finished);
    connect(process_, &QProcess::errorOccurred, this, [this, run](QProcess::ProcessError error) {
        // Crashes and other errors still reach finished, which reports them; only a failed start
        // never emits finished, so it is reported here.
        if (error != QProcess::FailedToStart) return;
        const QString text = QStringLiteral("Не удалось запустить %1: %2").arg(run.program, process_->errorString());
        Label_NetDiagState->setText(text);
        Memo_NetDiag->appendPlainText(text);
        Btn_NetDiagStop->setEnabled(false);
    });
    Label_NetDiagState->setText(QStringLiteral("Выполняется"));
    Btn_NetDiagStop->setEnabled(true);
    process_->start(run.program, run.arguments, QIODevice::ReadOnly);
}

void TFormNetDiag::AppendOutput() {
    if (!process_) return;
    const QString text = QString::fromLocal8Bit(process_->readAll());
    // Output arrives in arbitrary chunks, so it is inserted at the end; appendPlainText would
    // start a new paragraph for each chunk.
    Memo_NetDiag->moveCursor(QTextCursor::End);
    Memo_NetDiag->insertPlainText(text);
    Memo_NetDiag->moveCursor(QTextCursor::End);
}

void TFormNetDiag::Finished(int exitCode, QProcess::ExitStatus status) {
    // Reads what is still buffered before the final state is shown.
    AppendOutput();
    Btn_NetDiagStop->setEnabled(false);
    if (stopped_)
        Label_NetDiagState->setText(QStringLiteral("Остановлено"));
    else if (status == QProcess::CrashExit)
        Label_NetDiagState->setText(QStringLiteral("Завершено аварийно"));
    else
        Label_NetDiagState->setText(QStringLiteral("Завершено, код %1").arg(exitCode));
}

void TFormNetDiag::Btn_NetDiagStopClick() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    stopped_ = true;
    process_->terminate();
    // The QPointer lets the delayed kill skip a process deleted in the meantime, and the timer's
    // context object cancels it if the window goes first.
    QPointer<QProcess> p = process_;
    QTimer::singleShot(kKillAfterMs, this, [p] {
        if (p && p->state() != QProcess::NotRunning) p->kill();
    });
}

void TFormNetDiag::EndProcess() {
    if (!process_ || process_->state() == QProcess::NotRunning) return;
    stopped_ = true;
    // Disconnecting first keeps Finished and AppendOutput from touching widgets while the window
    // closes or is destroyed.
    process_->disconnect(this);
    process_->terminate();
    // Blocks for at most two grace periods: one after terminate, then one after kill.
    if (!process_->waitForFinished(kKillAfterMs)) {
        process_->kill();
        process_->waitForFinished(kKillAfterMs);
    }
}

void TFormNetDiag::closeEvent(QCloseEvent* event) {
    EndProcess();
    event->accept();
}

TFormNetDiag* OpenNetDiag(netdiag::TDiagTool tool, const QString& caption, const QString& addressText,
                          QWidget* parent) {
    const auto address = netdiag::DiagAddress(addressText);
    // A nullptr return tells the caller that no window opened.
    if (!address) return nullptr;
    auto* form = new TFormNetDiag(caption + QStringLiteral(" ") + *address, parent);
    form->show();
    form->Start(netdiag::PlanRun(tool, *address, QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH")),
                                 TFormNetDiag::SystemFolders()));
    return form;
}

}  // namespace app
