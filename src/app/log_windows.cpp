/*
 * Keeps two read-only log views bounded in size and connects them to the log sinks.
 * TBoundedTextLog appends text to a QPlainTextEdit and trims the oldest blocks after each append
 * or limit change, keeping a first-line notice with the running dropped count. TForm2 and
 * TFormErrors each own one bounded log over their edit. They attach to the sinks in their
 * constructors and tell the sinks when they are destroyed. Their Append overrides pass lines on to
 * the bounded log, and clearing either window flushes the sinks first.
 */
#include "app/log_windows.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace app {

namespace {

// A log view: read-only, no wrapping, and no undo history (it would keep
// every dropped line).
QPlainTextEdit* MakeLogEdit(QWidget* parent, const QString& objectName) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(objectName);
    edit->setReadOnly(true);
    edit->setUndoRedoEnabled(false);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    return edit;
}

}  // namespace

// ---- Bounded text log ----------------------------------------------------------------

TBoundedTextLog::TBoundedTextLog(QPlainTextEdit* edit, std::size_t maxLines) : edit_(edit) {
    SetMaxLines(maxLines);
}

void TBoundedTextLog::Append(const QString& line) {
    edit_->appendPlainText(line);
    // Trimming after every append keeps the document at most one appended line over the limit, and
    // only until this returns.
    Trim();
}

void TBoundedTextLog::AppendLines(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    std::string joined;
    std::size_t size = 0;
    // One extra byte per line covers the separator; the last line needs none, so this reserves one
    // byte more than is used.
    for (const auto& line : lines) size += line.size() + 1;
    joined.reserve(size);
    for (const auto& line : lines) {
        // Lines are compared by address, not text, so a separator goes before every line but the
        // first even when texts repeat.
        if (&line != &lines.front()) joined += '\n';
        joined += line;
    }
    // Embedded '\n' characters become separate blocks, so each vector element becomes its own
    // block and a single Trim covers them all.
    edit_->appendPlainText(QString::fromStdString(joined));
    Trim();
}

void TBoundedTextLog::Clear() {
    edit_->clear();
    // With dropped_ back at zero, the next trim inserts a fresh notice block rather than
    // overwriting the first log line as if it were the old notice.
    dropped_ = 0;
}

void TBoundedTextLog::SetMaxLines(std::size_t maxLines) {
    // The limit is clamped to [1, INT_MAX - 1] so the int cast in Trim stays positive; for
    // example, 0 becomes 1.
    max_ = std::min<std::size_t>(std::max<std::size_t>(maxLines, 1), INT_MAX - 1);
    Trim();
}

void TBoundedTextLog::Trim() {
    QTextDocument* doc = edit_->document();
    if (doc->isEmpty()) return;
    // Once lines have been dropped, the first block is the notice and does not count toward the
    // limit.
    const int marker = dropped_ > 0 ? 1 : 0;
    // For example, with max 3, a notice present and 6 blocks, excess = 6 - 1 - 3 = 2 log lines to
    // remove.
    const int excess = doc->blockCount() - marker - static_cast<int>(max_);
    if (excess <= 0) return;
    QTextCursor cursor(doc);
    // The removal and the notice update form one edit operation on the document.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::Start);
    // The cursor skips the notice so that only log lines fall inside the selection.
    if (marker) cursor.movePosition(QTextCursor::NextBlock);
    // The selection runs from the first log line to the start of the block excess lines later, so
    // removing it deletes exactly excess whole blocks.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    cursor.removeSelectedText();
    dropped_ += static_cast<std::size_t>(excess);
    const QString notice = QString::fromStdString(qd::DroppedLinesText(dropped_));
    cursor.movePosition(QTextCursor::Start);
    if (marker) {
        // The old notice's text is replaced in place, and its block stays where it is.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(notice);
    } else {
        // On the first trim the notice goes at the very start, and insertBlock pushes the
        // surviving first line down so the notice gets a block of its own.
        cursor.insertText(notice);
        cursor.insertBlock();
    }
    cursor.endEditBlock();
}

// ---- Debug window --------------------------------------------------------------------

TForm2::TForm2(qd::TLogSinks& sinks, QWidget* parent)
    : QWidget(parent, Qt::Window),
      sinks_(sinks),
      FLog(MakeLogEdit(this, QStringLiteral("FLog"))),
      lines_(FLog, kMaxLogLines) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Отладка"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    resize(640, 400);

    FLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The right-click menu lists the edit's own actions, which here means the single Clear action.
    FLog->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clear = new QAction(QStringLiteral("Очистить"), FLog);
    clear->setObjectName(QStringLiteral("MenuItem_Clear"));
    connect(clear, &QAction::triggered, this, &TForm2::MenuClearClick);
    FLog->addAction(clear);

    // The frame trace writes every frame sent and received as hexadecimal bytes.
    CB_TraceFrames = new QCheckBox(QStringLiteral("Трассировка кадров"), this);
    CB_TraceFrames->setObjectName(QStringLiteral("CB_TraceFrames"));
    // The box starts from the sinks' current trace setting, so the two agree from the start.
    CB_TraceFrames->setChecked(sinks_.TraceFrames());
    connect(CB_TraceFrames, &QCheckBox::toggled, this, &TForm2::CB_TraceFramesClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FLog, 1);
    layout->addWidget(CB_TraceFrames);

    // Attaching comes last, once FLog and lines_ exist, because the sinks may hand over the lines
    // written before.
    sinks_.AttachDebugView(this);
}

TForm2::~TForm2() { sinks_.DebugViewDestroyed(); }

void TForm2::AppendDebugLine(const std::string& line) { lines_.Append(QString::fromStdString(line)); }

void TForm2::AppendDebugLines(const std::vector<std::string>& lines) { lines_.AppendLines(lines); }

void TForm2::MenuClearClick() {
    sinks_.Flush();  // lines written before the click go too, not after it
    lines_.Clear();
}

void TForm2::CB_TraceFramesClick(bool checked) { sinks_.SetTraceFrames(checked); }

void TForm2::closeEvent(QCloseEvent* event) {
    hide();
    // Ignoring the close keeps the window and its text alive, so showing it again brings back the
    // same log.
    event->ignore();
}

// ---- Messages window -----------------------------------------------------------------

TFormErrors::TFormErrors(qd::TLogSinks& sinks, QWidget* parent)
    : QWidget(parent, Qt::Window),
      sinks_(sinks),
      FErrLog(MakeLogEdit(this, QStringLiteral("FErrLog"))),
      lines_(FErrLog, kMaxLogLines) {
    setObjectName(QStringLiteral("FormErrors"));
    setWindowTitle(QStringLiteral("Сообщения"));
    resize(640, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FErrLog);
    // Attaching comes last, once the edit and lines_ exist, because earlier lines may be handed
    // over here.
    sinks_.AttachMessagesView(this);
}

TFormErrors::~TFormErrors() { sinks_.MessagesViewDestroyed(); }

void TFormErrors::AppendMessageLine(const std::string& line) { lines_.Append(QString::fromStdString(line)); }

void TFormErrors::AppendMessageLines(const std::vector<std::string>& lines) { lines_.AppendLines(lines); }

void TFormErrors::SetMessagesText(const std::deque<std::string>& lines) {
    lines_.Clear();
    // The deque is copied into a vector so the whole history goes in through one AppendLines call
    // and one trim.
    lines_.AppendLines(std::vector<std::string>(lines.begin(), lines.end()));
}

void TFormErrors::ShowAndRaise() {
    show();
    // raise brings the window above other windows when it is already shown.
    raise();
}

void TFormErrors::closeEvent(QCloseEvent* event) {
    sinks_.Flush();  // lines written before the close must not reappear after it in the cleared text
    lines_.Clear();
    // The base handler accepts the close, so the window closes with its text already emptied.
    QWidget::closeEvent(event);
}

}  // namespace app
