// The status bar of the main window: two status lines, the line-error
// indicator and the size grip.
#pragma once

#include <QFrame>

#include "channels/qd_log.h"

class QLabel;
class QSizeGrip;
class QToolButton;

namespace app {

class TStatusBar : public QFrame, public qd::IStatusView {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);

    void SetStatusText(int line, const std::string& text) override;
    void RepaintStatus() override;

    // "!!!" in red, or "OK" in the default colour.
    void ShowLineErrors(bool errors);

    QLabel* Label_Status0;
    QLabel* Label_Status1;
    QLabel* Lbl_Errors;
    QToolButton* Btn_DbgView;
    QSizeGrip* PaintBox1;

signals:
    void errorsClicked();
    void debugViewClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace app
