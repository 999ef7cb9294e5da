// Layout pieces that let a page live on a small screen: a scroll area a page's
// content moves into, and a row of buttons that wraps instead of widening the window.
#pragma once

#include <QLayout>
#include <QList>

class QScrollArea;
class QWidget;

namespace widgets {

// Moves `page`'s laid-out content into a frameless scroll area that fills the page.
// The page keeps its objectName and children (findChild still finds them); when the
// window is smaller than the content needs, scroll bars bring every control into view
// instead of the content's minimum size pushing the window past the screen.
// The scroll area is named "<page name>_Scroll"; nullptr when the page has no layout.
// `Qt::Vertical` alone: the page keeps the width its content needs and scrolls only
// up and down (a side panel that a splitter collapses rather than squeezes).
QScrollArea* EmbedInScrollArea(QWidget* page, Qt::Orientations scrolls = Qt::Horizontal | Qt::Vertical);

// Lays widgets out left to right and starts a new line when the width runs out.
class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int Arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int spacing_;
};

}  // namespace widgets
