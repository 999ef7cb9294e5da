/*
 * Provides two layout helpers. EmbedInScrollArea moves a page's layout onto an inner widget, puts
 * that widget in a frameless scroll area that fills the page, and returns the area. When the area
 * does not scroll horizontally, its size hints widen to fit the content's minimum width plus the
 * vertical scroll bar. It re-asks for geometry whenever the content requests a new layout.
 * TFlowLayout places visible items left to right at their size hints and wraps to a new line when
 * the next item would pass the right edge. setGeometry applies the placement through Arrange,
 * which also returns the height it used.
 */
#include "widgets/fit_layout.h"

#include <QFrame>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace widgets {

namespace {

// A scroll area that, when it scrolls only vertically, asks for the width of its
// content (and of the scroll bar beside it) and follows that content's changes.
class TFitScrollArea : public QScrollArea {
public:
    TFitScrollArea(QWidget* parent, Qt::Orientations scrolls) : QScrollArea(parent), scrolls_(scrolls) {
        // Any direction missing from scrolls has its scroll bar switched off for good.
        if (!(scrolls & Qt::Horizontal)) setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (!(scrolls & Qt::Vertical)) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    QSize minimumSizeHint() const override { return Fit(QScrollArea::minimumSizeHint()); }
    QSize sizeHint() const override { return Fit(QScrollArea::sizeHint()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool handled = QScrollArea::eventFilter(watched, event);
        // When the content asks for a new layout, the area's own hints may change, so the parent
        // layout is told to ask for them again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return handled;
    }

private:
    QSize Fit(QSize size) const {
        if (!widget() || (scrolls_ & Qt::Horizontal)) return size;
        // For example, a content minimum of 300, a scroll bar 17 wide and no frame give 317, and
        // the base hint is kept if it is wider.
        const int width = widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
        size.setWidth(std::max(size.width(), width));
        return size;
    }
    Qt::Orientations scrolls_;
};

}  // namespace

QScrollArea* EmbedInScrollArea(QWidget* page, Qt::Orientations scrolls) {
    QLayout* content = page ? page->layout() : nullptr;
    // Without a page or a layout nothing is built and the page is left as it was.
    if (!content) return nullptr;
    auto* inner = new QWidget;
    inner->setObjectName(page->objectName() + QStringLiteral("_Content"));
    // setLayout takes the layout off the page and moves the widgets it holds along.
    inner->setLayout(content);
    auto* scroll = new TFitScrollArea(page, scrolls);
    scroll->setObjectName(page->objectName() + QStringLiteral("_Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the content is stretched to the viewport's width, so it fills the
    // area rather than keeping its hint.
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);
    // This works only because setLayout above has already taken the page's old layout. A widget
    // holds just one layout.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return scroll;
}

TFlowLayout::TFlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void TFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* TFlowLayout::takeAt(int index) {
    // An out-of-range index returns null, which is what the destructor's loop and QLayout expect
    // at the end.
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

QSize TFlowLayout::minimumSize() const {
    // One item per line at the narrowest: the widest item decides.
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
    // All on one line when there is room.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // Spacing is counted only between visible items. For example, hints 80 and 60 wide with
        // spacing 6 give 146, plus the margins.
        width += (width > 0 ? spacing_ : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

// With apply set to false, Arrange only measures and moves nothing.
int TFlowLayout::Arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;  // hidden buttons take no room
        const QSize hint = item->sizeHint();
        // The x > area.x() test keeps the first item of a line on that line even when it is wider
        // than the area. For example, in an area 200 wide with two items 100 wide and spacing 6,
        // the second would end at 206 and so moves down by the line height plus 6.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + spacing_;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing_;
        lineHeight = std::max(lineHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    // The result is the height from the top of rect, which includes the top margin through
    // area.y() and adds the bottom margin.
    return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace widgets
