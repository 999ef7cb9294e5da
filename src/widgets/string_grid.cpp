#include "widgets/string_grid.h"

#include "widgets/string_grid_delegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <set>

namespace zp {

// One frozen part of the grid: shares the model and the delegate, never scrolls on
// its own, follows the grid's scroll bar in the direction it is not frozen in.
class TFrozenPane : public QTableView {
 public:
  enum Part { Top, Left, Corner };

  TFrozenPane(TStringGrid* grid, Part part) : QTableView(grid), m_grid(grid), m_part(part) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setCornerButtonEnabled(false);
    setAutoScroll(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setMouseTracking(true);
  }

  Part part() const { return m_part; }
  bool showsFixedCols() const { return m_part != Top; }
  bool showsFixedRowsOnly() const { return m_part != Left; }

  void scrollTo(const QModelIndex&, ScrollHint) override {}

 protected:
  void wheelEvent(QWheelEvent* event) override { QCoreApplication::sendEvent(m_grid->viewport(), event); }

 private:
  TStringGrid* m_grid;
  Part m_part;
};

TStringGrid::TStringGrid(const QString& name, QWidget* parent)
    : QTableView(parent),
      m_model(new TStringGridModel(this)),
      m_delegate(new TStringGridDelegate(this)),
      m_paneDelegate(new TStringGridDelegate(this)) {
  setObjectName(name);
  m_defaultRowHeight = std::max(20, fontMetrics().height() + 6);
  setModel(m_model);
  setItemDelegate(m_delegate);
  setHorizontalScrollMode(ScrollPerPixel);
  setVerticalScrollMode(ScrollPerPixel);
  setCornerButtonEnabled(false);
  setSelectionMode(SingleSelection);
  setSelectionBehavior(SelectItems);
  setEditTriggers(NoEditTriggers);
  setContextMenuPolicy(Qt::CustomContextMenu);
  setWordWrap(false);

  // The grid's own headers only reserve the margins; the frozen panes lie over them.
  for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(1);
  }

  m_top = new TFrozenPane(this, TFrozenPane::Top);
  m_left = new TFrozenPane(this, TFrozenPane::Left);
  m_corner = new TFrozenPane(this, TFrozenPane::Corner);
  for (TFrozenPane* pane : {m_top, m_left, m_corner}) {
    pane->setModel(m_model);
    pane->setItemDelegate(m_paneDelegate);
    pane->horizontalHeader()->setMinimumSectionSize(1);
    pane->verticalHeader()->setMinimumSectionSize(1);
    pane->viewport()->installEventFilter(this);
    connect(pane, &QAbstractItemView::clicked, this, [this](const QModelIndex& at) { onClicked(at, true); });
    connect(pane, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& at) { emit cellDoubleClicked(at.column(), at.row()); });
    connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](const QPoint& pos) {
      const QModelIndex at = pane->indexAt(pos);
      if (at.isValid())
        emit cellContextMenuRequested(at.column(), at.row(), pane->viewport()->mapToGlobal(pos));
    });
  }

  // The left pane follows the vertical scrolling, the top pane the horizontal one.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, m_left->verticalScrollBar(), &QScrollBar::setValue);
  connect(m_left->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { m_left->verticalScrollBar()->setValue(verticalScrollBar()->value()); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_top->horizontalScrollBar(), &QScrollBar::setValue);
  connect(m_top->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          [this] { m_top->horizontalScrollBar()->setValue(horizontalScrollBar()->value()); });

  connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& at) { onClicked(at, false); });
  connect(this, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& at) { emit cellDoubleClicked(at.column(), at.row()); });
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex at = indexAt(pos);
    emit cellContextMenuRequested(at.isValid() ? at.column() : -1, at.isValid() ? at.row() : -1,
                                  viewport()->mapToGlobal(pos));
  });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& at) {
    if (at.isValid()) emit currentCellChanged(at.column(), at.row());
  });

  // A reset (new fixed rows or columns) drops the views' section sizes; lay them out again.
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
    applyRows();
    applyAllColumns();
    emit rowCountChanged(rowCount());
  });
  connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { emit rowCountChanged(rowCount()); });
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { emit rowCountChanged(rowCount()); });

  m_colWidths.assign(static_cast<size_t>(colCount()), m_defaultColWidth);
  m_colHidden.assign(static_cast<size_t>(colCount()), false);
  applyRows();
  applyAllColumns();
}

TStringGrid::~TStringGrid() = default;

std::vector<QTableView*> TStringGrid::allViews() const {
  return {const_cast<TStringGrid*>(this), m_top, m_left, m_corner};
}

// ---------------------------------------------------------------- shape

void TStringGrid::setColCount(int cols) {
  m_model->setColCount(cols);
  m_colWidths.resize(static_cast<size_t>(colCount()), m_defaultColWidth);
  m_colHidden.resize(static_cast<size_t>(colCount()), false);
  applyAllColumns();
}

void TStringGrid::setRowCount(int rows) { m_model->setRowCount(rows); }

void TStringGrid::setFixedCols(int cols) {
  m_model->setFixedCols(cols);
  applyAllColumns();
}

void TStringGrid::setFixedRows(int rows) {
  m_model->setFixedRows(rows);
  applyRows();
  applyAllColumns();
}

void TStringGrid::setTitles(const QStringList& titles, int row) {
  for (int c = 0; c < titles.size() && c < colCount(); ++c) setCell(c, row, titles.at(c));
}

// ---------------------------------------------------------------- rows

void TStringGrid::appendRows(const std::vector<QStringList>& rows) { m_model->appendRows(rows); }

void TStringGrid::appendRowTexts(const QStringList& rowTexts) {
  std::vector<QStringList> rows;
  rows.reserve(static_cast<size_t>(rowTexts.size()));
  for (const QString& text : rowTexts) rows.push_back(text.split(QLatin1Char('\n')));
  m_model->appendRows(rows);
}

int TStringGrid::appendRow(const QStringList& cells) {
  m_model->appendRows({cells});
  return rowCount() - 1;
}

bool TStringGrid::insertRow(int row, const QStringList& cells) { return m_model->insertDataRow(row, cells); }

bool TStringGrid::removeRows(int row, int count) { return m_model->removeDataRows(row, count); }

void TStringGrid::clearRows() { m_model->clearDataRows(); }

void TStringGrid::clearCells() { m_model->clearDataCells(); }

bool TStringGrid::moveRow(int from, int to) { return m_model->moveDataRow(from, to); }

void TStringGrid::sortRows(int col, Qt::SortOrder order) { m_model->sortDataRows(col, order); }

// ---------------------------------------------------------------- columns and rows

void TStringGrid::setDefaultColWidth(int width) {
  m_defaultColWidth = std::max(width, 0);
  std::fill(m_colWidths.begin(), m_colWidths.end(), m_defaultColWidth);
  applyAllColumns();
}

int TStringGrid::colWidth(int col) const {
  if (col < 0 || col >= colCount()) return 0;
  return m_colWidths[static_cast<size_t>(col)];
}

void TStringGrid::setColWidth(int col, int width) {
  if (col < 0 || col >= colCount()) return;
  m_colWidths[static_cast<size_t>(col)] = std::max(width, 0);
  applyColumn(col);
  if (col < fixedCols()) updateFrozenExtent();
}

void TStringGrid::setColWidths(const QList<int>& widths) {
  for (int c = 0; c < widths.size() && c < colCount(); ++c) m_colWidths[static_cast<size_t>(c)] = std::max(widths[c], 0);
  applyAllColumns();
}

bool TStringGrid::isColHidden(int col) const {
  if (col < 0 || col >= colCount()) return true;
  return m_colHidden[static_cast<size_t>(col)];
}

void TStringGrid::setColHidden(int col, bool hidden) {
  if (col < 0 || col >= colCount()) return;
  m_colHidden[static_cast<size_t>(col)] = hidden;
  applyColumn(col);
  if (col < fixedCols()) updateFrozenExtent();
}

void TStringGrid::setColAlignment(int col, Qt::Alignment alignment) {
  m_model->setColAlignment(col, alignment);
  repaintAll();
}

void TStringGrid::setDefaultRowHeight(int height) {
  m_defaultRowHeight = std::max(height, 1);
  applyRows();
}

void TStringGrid::setRowHeight(int row, int height) {
  if (row < 0 || row >= rowCount()) return;
  m_rowHeights[row] = std::max(height, 1);
  applyRows();
}

int TStringGrid::rowHeightOf(int row) const {
  const auto it = m_rowHeights.find(row);
  return it == m_rowHeights.end() ? m_defaultRowHeight : it->second;
}

void TStringGrid::applyColumn(int col) {
  const bool shown = isColShown(col);
  const bool fixed = col < fixedCols();
  for (QTableView* view : allViews()) {
    const bool fixedView = view == m_left || view == m_corner;
    const bool here = shown && fixed == fixedView;
    view->setColumnHidden(col, !here);
    if (here) view->setColumnWidth(col, colWidth(col));
  }
}

void TStringGrid::applyAllColumns() {
  for (int c = 0; c < colCount(); ++c) applyColumn(c);
  updateFrozenExtent();
}

void TStringGrid::applyRows() {
  for (QTableView* view : allViews()) {
    QHeaderView* rows = view->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(m_defaultRowHeight);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (const auto& [row, height] : m_rowHeights)
      if (row < rowCount()) view->setRowHeight(row, height);
  }
  // Fixed rows live in the top panes; the grid and the left pane show data rows only.
  for (QTableView* view : {static_cast<QTableView*>(this), static_cast<QTableView*>(m_left)})
    for (int r = 0; r < fixedRows(); ++r) view->setRowHidden(r, true);
  updateFrozenExtent();
}

void TStringGrid::updateFrozenExtent() {
  int width = 0;
  for (int c = 0; c < fixedCols(); ++c)
    if (isColShown(c)) width += colWidth(c);
  int height = 0;
  for (int r = 0; r < fixedRows(); ++r) height += rowHeightOf(r);
  m_frozenWidth = width;
  m_frozenHeight = height;
  // The grid's own headers keep exactly this room free beside the viewport.
  verticalHeader()->setFixedWidth(width);
  horizontalHeader()->setFixedHeight(height);
  m_top->setVisible(height > 0);
  m_left->setVisible(width > 0);
  m_corner->setVisible(width > 0 && height > 0);
  updateGeometries();
}

void TStringGrid::updateGeometries() {
  QTableView::updateGeometries();
  placePanes();
}

void TStringGrid::placePanes() {
  if (!m_top) return;  // called by the base class before the panes exist
  const QRect vg = viewport()->geometry();
  m_top->setGeometry(vg.left(), vg.top() - m_frozenHeight, vg.width(), m_frozenHeight);
  m_left->setGeometry(vg.left() - m_frozenWidth, vg.top(), m_frozenWidth, vg.height());
  m_corner->setGeometry(vg.left() - m_frozenWidth, vg.top() - m_frozenHeight, m_frozenWidth, m_frozenHeight);
  for (TFrozenPane* pane : {m_top, m_left, m_corner}) pane->raise();
  m_left->verticalScrollBar()->setValue(verticalScrollBar()->value());
  m_top->horizontalScrollBar()->setValue(horizontalScrollBar()->value());
}

void TStringGrid::repaintAll() {
  for (QTableView* view : allViews()) view->viewport()->update();
}

// ---------------------------------------------------------------- behaviour

void TStringGrid::setRowSelect(bool on) { setSelectionBehavior(on ? SelectRows : SelectItems); }

void TStringGrid::setRangeSelect(bool on) { setSelectionMode(on ? ExtendedSelection : SingleSelection); }

void TStringGrid::setEditable(bool on) {
  m_model->setEditable(on);
  setEditTriggers(on ? (DoubleClicked | EditKeyPressed | AnyKeyPressed) : NoEditTriggers);
  if (!on && state() == EditingState) {
    // Switching editing off drops the edit in progress rather than storing it.
    QWidget* editor = QApplication::focusWidget();
    if (editor && isAncestorOf(editor)) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
  }
}

// ---------------------------------------------------------------- editors

void TStringGrid::setColPickList(int col, const QStringList& items) {
  TCellEditor& editor = m_colEditors[col];
  editor.kind = TEditKind::PickList;
  editor.pickList = items;
}

void TStringGrid::setCellPickList(int col, int row, const QStringList& items) { m_cellPickLists[{col, row}] = items; }

void TStringGrid::setColInputMask(int col, const QString& qtInputMask) { m_colEditors[col].inputMask = qtInputMask; }

void TStringGrid::setColValidator(int col, const QRegularExpression& pattern, int maxLength) {
  TCellEditor& editor = m_colEditors[col];
  editor.validator = pattern;
  editor.maxLength = maxLength;
}

TCellEditor TStringGrid::editorFor(int col, int row) const {
  TCellEditor editor;
  if (const auto it = m_colEditors.find(col); it != m_colEditors.end()) editor = it->second;
  if (const auto it = m_cellPickLists.find({col, row}); it != m_cellPickLists.end()) {
    editor.kind = TEditKind::PickList;
    editor.pickList = it->second;
  }
  if (m_model->colReadOnly(col) || m_model->isFixed(col, row)) editor.kind = TEditKind::None;
  editor.text = cell(col, row);
  if (m_editorHook) m_editorHook(col, row, editor);
  return editor;
}

bool TStringGrid::editCell(int col, int row) {
  if (!isEditable() || col < 0 || col >= colCount() || row < fixedRows() || row >= rowCount()) return false;
  if (col < fixedCols()) return false;
  const TCellLook look = m_model->cellStyle(col, row).look;
  if (look == TCellLook::Button || look == TCellLook::CheckBox) return false;
  if (editorFor(col, row).kind == TEditKind::None) return false;
  setCurrentCell(col, row);
  return edit(m_model->index(row, col), AllEditTriggers, nullptr) && state() == EditingState;
}

void TStringGrid::commitEdit(int col, int row, const QString& text) {
  const QString stored = m_commitHook ? m_commitHook(col, row, text) : text;
  if (!setCell(col, row, stored)) return;
  emit cellEdited(col, row, stored);
}

// ---------------------------------------------------------------- looks

void TStringGrid::setCellStyleHook(TCellStyleHook hook) {
  m_model->setCellStyleHook(std::move(hook));
  repaintAll();
}

QRect TStringGrid::cellRect(int col, int row) const {
  if (col < 0 || col >= colCount() || row < 0 || row >= rowCount()) return {};
  const bool fixedCol = col < fixedCols(), fixedRow = row < fixedRows();
  const QTableView* view = this;
  if (fixedCol)
    view = fixedRow ? m_corner : m_left;
  else if (fixedRow)
    view = m_top;
  const QRect r = view->visualRect(m_model->index(row, col));
  if (r.isEmpty()) return {};
  return QRect(view->viewport()->mapTo(this, r.topLeft()), r.size());
}

QPoint TStringGrid::cellAtPos(const QPoint& pos) const {
  for (const QTableView* view : {static_cast<const QTableView*>(m_corner), static_cast<const QTableView*>(m_top),
                                 static_cast<const QTableView*>(m_left), static_cast<const QTableView*>(this)}) {
    const QWidget* port = view->viewport();
    if (!port->isVisible() && view != this) continue;
    const QPoint local = port->mapFrom(this, pos);
    if (!port->rect().contains(local)) continue;
    const QModelIndex at = view->indexAt(local);
    return at.isValid() ? QPoint(at.column(), at.row()) : QPoint(-1, -1);
  }
  return {-1, -1};
}

// ---------------------------------------------------------------- selection

int TStringGrid::currentCol() const {
  const QModelIndex at = currentIndex();
  return at.isValid() ? at.column() : -1;
}

int TStringGrid::currentRow() const {
  const QModelIndex at = currentIndex();
  return at.isValid() ? at.row() : -1;
}

void TStringGrid::setCurrentCell(int col, int row) {
  if (col < fixedCols() || col >= colCount() || row < fixedRows() || row >= rowCount()) {
    selectionModel()->clearCurrentIndex();
    return;
  }
  const QModelIndex at = m_model->index(row, col);
  QItemSelectionModel::SelectionFlags how = QItemSelectionModel::ClearAndSelect;
  if (selectionBehavior() == SelectRows) how |= QItemSelectionModel::Rows;
  selectionModel()->setCurrentIndex(at, how);
  scrollTo(at);
}

QList<int> TStringGrid::selectedRows() const {
  std::set<int> rows;
  for (const QItemSelectionRange& range : selectionModel()->selection())
    for (int r = std::max(range.top(), fixedRows()); r <= range.bottom(); ++r) rows.insert(r);
  return QList<int>(rows.begin(), rows.end());
}

void TStringGrid::selectRows(int top, int bottom) {
  top = std::max(top, fixedRows());
  bottom = std::min(bottom, rowCount() - 1);
  if (top > bottom || colCount() <= fixedCols()) {
    selectionModel()->clearSelection();
    return;
  }
  const QItemSelection range(m_model->index(top, fixedCols()), m_model->index(bottom, colCount() - 1));
  selectionModel()->select(range, QItemSelectionModel::ClearAndSelect);
  const int col = currentCol() >= fixedCols() ? currentCol() : fixedCols();
  selectionModel()->setCurrentIndex(m_model->index(top, col), QItemSelectionModel::NoUpdate);
}

// ---------------------------------------------------------------- mouse and keyboard

void TStringGrid::onClicked(const QModelIndex& index, bool fromPane) {
  if (!index.isValid()) return;
  const int col = index.column(), row = index.row();
  emit cellClicked(col, row);
  if (fromPane) {
    emit fixedCellClicked(col, row);
    if (m_titleClickSorts && row == 0 && fixedRows() > 0) {
      m_sortOrder = (col == m_sortCol && m_sortOrder == Qt::AscendingOrder) ? Qt::DescendingOrder
                                                                            : Qt::AscendingOrder;
      m_sortCol = col;
      sortRows(col, m_sortOrder);
    } else if (row >= fixedRows() && col < fixedCols() && fixedCols() < colCount()) {
      // A click on the fixed cell of a data row makes that row current. A row that is
      // already selected keeps the selection (a double click there acts on all of it);
      // with Shift the selection runs from the current row to this one.
      const int target = currentCol() >= fixedCols() ? currentCol() : fixedCols();
      const QList<int> selected = selectedRows();
      if (selected.contains(row)) {
        selectionModel()->setCurrentIndex(m_model->index(row, target), QItemSelectionModel::NoUpdate);
      } else if ((QApplication::keyboardModifiers() & Qt::ShiftModifier) && currentRow() >= fixedRows() &&
                 selectionMode() == ExtendedSelection) {
        const int from = currentRow();
        selectRows(std::min(from, row), std::max(from, row));
        selectionModel()->setCurrentIndex(m_model->index(row, target), QItemSelectionModel::NoUpdate);
      } else {
        setCurrentCell(target, row);
      }
    }
  }
  activateLookAt(col, row);
}

void TStringGrid::activateLookAt(int col, int row) {
  const TCellStyle style = m_model->cellStyle(col, row);
  if (style.look == TCellLook::Button) {
    emit buttonClicked(col, row);
  } else if (style.look == TCellLook::CheckBox && !style.greyed && m_autoToggle) {
    const QString text = cell(col, row) == QLatin1String("1") ? QStringLiteral("0") : QStringLiteral("1");
    setCell(col, row, text);
    emit checkBoxToggled(col, row, text == QLatin1String("1"));
    emit cellEdited(col, row, text);
  }
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  const QModelIndex at = currentIndex();
  if (at.isValid() && state() != EditingState && event->modifiers() == Qt::NoModifier) {
    const TCellLook look = m_model->cellStyle(at.column(), at.row()).look;
    const int key = event->key();
    const bool press = key == Qt::Key_Space || ((key == Qt::Key_Return || key == Qt::Key_Enter) && look == TCellLook::Button);
    if (press && (look == TCellLook::Button || look == TCellLook::CheckBox)) {
      activateLookAt(at.column(), at.row());
      event->accept();
      return;
    }
  }
  QTableView::keyPressEvent(event);
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
  for (TFrozenPane* pane : {m_top, m_left, m_corner})
    if (watched == pane->viewport()) return paneMouseEvent(pane, event);
  return QTableView::eventFilter(watched, event);
}

// Column sizing on the title panes and row dragging on the fixed-column panes.
bool TStringGrid::paneMouseEvent(TFrozenPane* pane, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint pos = mouse->position().toPoint();
  const int globalX = static_cast<int>(mouse->globalPosition().x());

  auto edgeAt = [&](int x) {
    if (!m_colSizing || pane->part() == TFrozenPane::Left) return -1;
    for (int c = 0; c < colCount(); ++c) {
      if (pane->isColumnHidden(c)) continue;
      const int edge = pane->columnViewportPosition(c) + pane->columnWidth(c);
      if (std::abs(x - edge) <= 3) return c;
    }
    return -1;
  };

  if (m_resizeCol >= 0) {
    if (type == QEvent::MouseMove) {
      setColWidth(m_resizeCol, std::max(4, m_resizeStartWidth + globalX - m_resizeStartX));
    } else if (type == QEvent::MouseButtonRelease) {
      const int col = m_resizeCol;
      m_resizeCol = -1;
      pane->viewport()->unsetCursor();
      emit colResized(col, colWidth(col));
    }
    return true;
  }

  const int edge = edgeAt(pos.x());
  if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
    if (edge >= 0)
      pane->viewport()->setCursor(Qt::SplitHCursor);
    else
      pane->viewport()->unsetCursor();
    return false;
  }
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
    if (edge >= 0) {
      m_resizeCol = edge;
      m_resizeStartX = globalX;
      m_resizeStartWidth = colWidth(edge);
      return true;
    }
    const QModelIndex at = pane->indexAt(pos);
    m_dragRow = (m_rowMoving && at.isValid() && at.row() >= fixedRows()) ? at.row() : -1;
    return false;
  }
  if (type == QEvent::MouseButtonRelease && m_dragRow >= 0) {
    const int from = m_dragRow;
    m_dragRow = -1;
    const QModelIndex at = pane->indexAt(pos);
    if (at.isValid() && at.row() >= fixedRows() && at.row() != from && moveRow(from, at.row())) {
      emit rowMoved(from, at.row());
      return true;  // a drag is not a click
    }
  }
  return false;
}

// ---------------------------------------------------------------- edit masks

QString inputMaskFromEditMask(const QString& editMask) {
  // Only the mask section counts; the classic "save literals" and blank sections are dropped.
  QString mask = editMask;
  for (qsizetype i = 0; i < mask.size(); ++i) {
    if (mask.at(i) == QLatin1Char('\\')) {
      ++i;
    } else if (mask.at(i) == QLatin1Char(';')) {
      mask.truncate(i);
      break;
    }
  }
  static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><!{}[]\\;");
  QString out;
  for (qsizetype i = 0; i < mask.size(); ++i) {
    const QChar ch = mask.at(i);
    switch (ch.unicode()) {
      case '0': out += QLatin1Char('9'); break;  // a digit is required
      case '9': out += QLatin1Char('0'); break;  // a digit is allowed
      case '#': out += QLatin1Char('#'); break;
      case 'L': out += QLatin1Char('A'); break;
      case 'l': out += QLatin1Char('a'); break;
      case 'A': out += QLatin1Char('N'); break;
      case 'a': out += QLatin1Char('n'); break;
      case 'C': out += QLatin1Char('X'); break;
      case 'c': out += QLatin1Char('x'); break;
      case '>': out += QLatin1Char('>'); break;
      case '<':
        if (i + 1 < mask.size() && mask.at(i + 1) == QLatin1Char('>')) {
          out += QLatin1Char('!');
          ++i;
        } else {
          out += QLatin1Char('<');
        }
        break;
      case '_': out += QLatin1Char(' '); break;
      case '\\':
        if (i + 1 < mask.size()) {
          const QChar lit = mask.at(++i);
          if (qtMeta.contains(lit)) out += QLatin1Char('\\');
          out += lit;
        }
        break;
      default:
        if (qtMeta.contains(ch)) out += QLatin1Char('\\');
        out += ch;
    }
  }
  return out;
}

}  // namespace zp
