// Draws the cell looks of TStringGrid (text, fixed, push button, check box) and
// makes its in-place editors (line edit with mask or validator, pick list).
#pragma once

#include <QStyledItemDelegate>

namespace widgets {

class TStringGrid;

class TStringGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TStringGridDelegate(TStringGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    TStringGrid* grid_;
};

}  // namespace widgets
