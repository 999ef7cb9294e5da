// TFormNetDiag: a window that runs one network utility (ping, the neighbour
// table, a route trace) for an address and shows its output live. The tool
// runs from an argument list, never through a shell. "Стоп" ends it; the
// window stays open with the outcome; closing the window ends the tool.
#pragma once

#include <QProcess>
#include <QWidget>

#include "settings/net_diag_logic.h"

class QPlainTextEdit;
class QPushButton;
class QLabel;

namespace app {

class TFormNetDiag : public QWidget {
    Q_OBJECT
public:
    // title: the window's caption (the button's caption and the address).
    TFormNetDiag(const QString& title, QWidget* parent = nullptr);
    ~TFormNetDiag() override;

    // Starts the planned run, or shows the text that says why nothing runs.
    void Start(const std::variant<netdiag::TDiagRun, QString>& plan);

    QPlainTextEdit* Memo_NetDiag;
    QPushButton* Btn_NetDiagStop;
    QLabel* Label_NetDiagState;
    QProcess* Process() const { return process_; }

    // Folders searched after PATH (tests narrow them).
    static QStringList& SystemFolders();

public slots:
    void Btn_NetDiagStopClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void AppendOutput();
    void Finished(int exitCode, QProcess::ExitStatus status);
    void EndProcess();

    QProcess* process_ = nullptr;
    bool stopped_ = false;
};

// The three utility buttons of the Ethernet page: validates the address and
// opens a window; nothing opens (and the address box is shown) for a bad address.
// Returns the window, nullptr when none opened.
TFormNetDiag* OpenNetDiag(netdiag::TDiagTool tool, const QString& caption, const QString& addressText,
                          QWidget* parent);

}  // namespace app
