/*
 * Paints each cell of a TStringGrid from the TCellStyle that the grid's model computes, and
 * creates the in-place editors that the grid's EditorFor describes. paint takes background and
 * text colours from the style or the palette, draws the look (plain text, bevelled button or check
 * box), and then draws a frame and the keyboard cursor on top. Editing runs createEditor, then
 * setEditorData, then setModelData. setModelData stores the result through the grid's CommitEdit,
 * not through the model argument.
 */
#include "widgets/string_grid_delegate.h"

#include "widgets/string_grid.h"

#include <cstdlib>

#include <QApplication>
#include <QPalette>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionButton>

namespace widgets {

TStringGridDelegate::TStringGridDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

namespace {

void DrawCellText(QPainter* painter, const QRect& rect, const TCellStyle& style, const QString& text) {
    // Text is inset by the style's indent on both sides and kept to one line. Nothing is drawn
    // when showText is off or the text is empty.
    if (!style.showText || text.isEmpty()) return;
    const QRect inner = rect.adjusted(style.indent, 0, -style.indent, 0);
    painter->drawText(inner, static_cast<int>(style.alignment) | Qt::TextSingleLine, text);
}

// Fixed cells are grey (the keys page's hint speaks of "the grey column"), also
// under themes whose buttons are as white as the cells.
QColor FixedCellBackground(const QPalette& pal) {
    // Uses the palette's button colour when its lightness differs from the base colour's by at
    // least 8. Otherwise it derives a shade from the base: a light base (lightness above 128) is
    // darkened and a dark one is lightened. With a white base and a white button face the
    // difference is 0, so fixed cells get a slightly darkened white.
    const QColor face = pal.color(QPalette::Button);
    const QColor base = pal.color(QPalette::Base);
    if (std::abs(face.lightness() - base.lightness()) >= 8) return face;
    return base.lightness() > 128 ? base.darker(112) : base.lighter(140);
}

}  // namespace

void TStringGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const TCellStyle style = grid_->GridModel()->CellStyle(index.column(), index.row());
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* qstyle = widget ? widget->style() : QApplication::style();
    const QPalette& pal = opt.palette;
    // Only the text look shows selection. Buttons, check boxes and fixed cells keep their own
    // colours when selected.
    const bool selected = (opt.state & QStyle::State_Selected) && style.look == TCellLook::Text;
    // drawnText replaces the model's text for drawing only. The accessible name reads the same
    // value.
    if (style.drawnText) opt.text = *style.drawnText;

    // save and restore keep the font, pen and brush changes below from carrying over to the next
    // cell painted with this painter.
    painter->save();
    QFont font = opt.font;
    font.setBold(style.bold);
    painter->setFont(font);

    QColor background = style.background;
    // An invalid colour in the style means the default: the base colour for text cells and the
    // fixed-cell grey for every other look.
    if (!background.isValid())
        background =
            style.look == TCellLook::Text ? pal.color(QPalette::Base) : FixedCellBackground(pal);
    if (selected) background = pal.color(QPalette::Highlight);
    painter->fillRect(opt.rect, background);

    QColor foreground = style.foreground;
    // Selection overrides even an explicit foreground, so selected text always uses the
    // highlighted-text colour.
    if (!foreground.isValid() || selected) {
        if (selected) foreground = pal.color(QPalette::HighlightedText);
        else
            foreground = style.look == TCellLook::Text ? pal.color(QPalette::Text)
                                                       : pal.color(QPalette::ButtonText);
    }
    painter->setPen(foreground);

    switch (style.look) {
        case TCellLook::Text:
        case TCellLook::Fixed: DrawCellText(painter, opt.rect, style, opt.text); break;
        case TCellLook::Button: {
            QStyleOptionButton button;
            button.initFrom(widget);
            button.rect = opt.rect.adjusted(1, 1, -1, -1);
            button.state = QStyle::State_Enabled | QStyle::State_Raised;
            // Raised rather than flat: many styles draw a flat button without any edge.
            button.palette = pal;
            // A style background tints the button face rather than filling the cell behind it.
            if (style.background.isValid()) button.palette.setColor(QPalette::Button, style.background);
            qstyle->drawControl(QStyle::CE_PushButtonBevel, &button, painter, widget);
            // The pen is set again after the bevel is drawn, so the button text uses the cell's
            // foreground.
            painter->setPen(foreground);
            DrawCellText(painter, opt.rect, style, opt.text);
            break;
        }
        case TCellLook::CheckBox: {
            QStyleOptionButton box;
            box.initFrom(widget);
            // The indicator keeps the style's own size and is centred in the cell. The cell text
            // is not drawn for this look.
            const int w = qstyle->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
            const int h = qstyle->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget);
            box.rect = QRect(opt.rect.center().x() - w / 2, opt.rect.center().y() - h / 2, w, h);
            // A greyed box is drawn without State_Enabled.
            box.state = (style.greyed ? QStyle::State_None : QStyle::State_Enabled) |
                        (style.checked ? QStyle::State_On : QStyle::State_Off);
            qstyle->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, widget);
            break;
        }
    }

    if (style.frameWidth > 0 && style.frameColor.isValid()) {
        const int w = style.frameWidth;
        QPen pen(style.frameColor, w);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on the path: inset by half its width, so the whole frame lies in the cell.
        const QRectF r = QRectF(opt.rect).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0);
        painter->drawRect(r);
    }

    // The keyboard cursor shows on every look: a button or a fixed cell can be pressed from the keyboard.
    if (grid_->ShowsCursorAt(index.column(), index.row())) {
        QStyleOptionFocusRect focus;
        // Copies the common option fields (rect, palette, state) into the focus option.
        // backgroundColor is the colour the cursor is drawn over.
        focus.QStyleOption::operator=(opt);
        focus.backgroundColor = background;
        qstyle->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

QWidget* TStringGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                           const QModelIndex& index) const {
    const TCellStyle style = grid_->GridModel()->CellStyle(index.column(), index.row());
    // Button and check-box cells never get an editor, whatever EditorFor says.
    if (style.look == TCellLook::Button || style.look == TCellLook::CheckBox) return nullptr;
    const TCellEditor editor = grid_->EditorFor(index.column(), index.row());
    switch (editor.kind) {
        case TEditKind::None: return nullptr;
        case TEditKind::PickList: {
            auto* combo = new QComboBox(parent);
            combo->setObjectName(QStringLiteral("PickList"));
            combo->addItems(editor.pickList);
            // Choosing an entry stores it at once, as a pick list does.
            connect(combo, &QComboBox::activated, this, [this, combo](int) {
                // commitData is emitted before closeEditor, so setModelData reads the chosen entry
                // while the combo box still exists.
                emit const_cast<TStringGridDelegate*>(this)->commitData(combo);
                emit const_cast<TStringGridDelegate*>(this)->closeEditor(combo);
            });
            return combo;
        }
        case TEditKind::Text: {
            auto* line = new QLineEdit(parent);
            line->setObjectName(QStringLiteral("CellEditor"));
            line->setFrame(false);
            if (!editor.inputMask.isEmpty()) line->setInputMask(editor.inputMask);
            // An invalid or empty pattern installs no validator. A maxLength of 0 or less leaves
            // the line edit's own limit in place.
            if (editor.validator.isValid() && !editor.validator.pattern().isEmpty())
                line->setValidator(new QRegularExpressionValidator(editor.validator, line));
            if (editor.maxLength > 0) line->setMaxLength(editor.maxLength);
            return line;
        }
    }
    return nullptr;
}

void TStringGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The editor's starting text comes from EditorFor, not from the model index, so it can differ
    // from the displayed text.
    const TCellEditor setup = grid_->EditorFor(index.column(), index.row());
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Text that is not among the entries makes findText return -1, which leaves no entry
        // chosen; setModelData then leaves the cell as it was.
        combo->setCurrentIndex(combo->findText(setup.text));
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(setup.text);
        // Selecting everything lets the first keystroke replace the old text.
        line->selectAll();
    }
}

void TStringGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* /*model*/,
                                       const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->currentIndex() < 0) return;  // nothing chosen: the cell keeps its text
        grid_->CommitEdit(index.column(), index.row(), combo->currentText());
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        grid_->CommitEdit(index.column(), index.row(), line->text());
    }
}

}  // namespace widgets
