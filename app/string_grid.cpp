/*
 * Turns a QTableWidget into a grid where a current row and an anchor decide which whole rows are
 * highlighted. The mouse, key and wheel handlers work out a target row and hand it to moveCurrent
 * or highlight, which write to the selection model themselves. Dragging a row runs beside this:
 * eventFilter catches the vertical header's mouse events, and the drag lives in movingRow_ and
 * dropRow_ from startRowMove through followRowMove to finishRowMove, with a timer scrolling while
 * the pointer stays outside. moveRow then shifts the texts. Rows count from 1 here and from 0 in
 * Qt, hence the many steps of one.
 */
#include "app/string_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

constexpr int autoScrollInterval = 80; // milliseconds between rows while the pointer stays outside
constexpr int dropLineWidth = 2;

} // namespace

TStringGrid::TStringGrid(int dataColumns, int dataRows, QWidget* parent)
    : QTableWidget(dataRows, dataColumns, parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setTabKeyNavigation(false);
    setDragEnabled(false);
    setCornerButtonEnabled(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Scrolling per item makes the scroll bar count rows, which scrollOneRow relies on when it
    // changes the value by one.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QStringList noTitles;
    // Every cell gets its item here because setCell writes through the item pointer without
    // testing it. The empty titles replace the row numbers Qt would show in the vertical header.
    for (int r = 0; r < dataRows; ++r) {
        noTitles << QString();
        for (int c = 0; c < dataColumns; ++c)
            setItem(r, c, new QTableWidgetItem);
    }
    setVerticalHeaderLabels(noTitles);
    for (int c = 0; c < dataColumns; ++c)
        setHorizontalHeaderItem(c, new QTableWidgetItem);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Fixed);
    titles->setSectionsClickable(false);
    titles->setSectionsMovable(false);
    titles->setHighlightSections(false);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QHeaderView* handles = verticalHeader();
    handles->setSectionResizeMode(QHeaderView::Fixed);
    handles->setSectionsClickable(false);
    handles->setSectionsMovable(false);
    handles->setHighlightSections(false);
    // The header's viewport receives the mouse events over the first column, so the table's own
    // handlers would not see them.
    handles->viewport()->installEventFilter(this);

    setCurrentCell(0, 0);
}

// Row 0 reads the title, other rows the table: cell(2, 3) is item(2, 1). A column or row outside
// the grid gives an empty string, and so does column 0.
QString TStringGrid::cell(int column, int row) const
{
    if (column < 1 || column > columnCount())
        return {};
    const QTableWidgetItem* entry = row == 0 ? horizontalHeaderItem(column - 1) : item(row - 1, column - 1);
    return entry ? entry->text() : QString();
}

void TStringGrid::setCell(int column, int row, const QString& text)
{
    if (column < 1 || column > columnCount() || row < 0 || row > rowCount())
        return;
    QTableWidgetItem* entry = row == 0 ? horizontalHeaderItem(column - 1) : item(row - 1, column - 1);
    entry->setText(text);
}

int TStringGrid::row() const
{
    const int current = currentRow();
    return current < 0 ? 1 : current + 1;
}

void TStringGrid::setRow(int row)
{
    moveCurrent(row, false);
}

// Takes the smallest and largest selected row, so the order of the indexes does not matter: Qt
// rows 4, 2 and 3 give {3, 5}. With nothing selected, the current row is both ends.
std::pair<int, int> TStringGrid::highlightedRange() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {row(), row()};
    int first = rowCount(), last = 1;
    for (const QModelIndex& index : rows) {
        first = std::min(first, index.row() + 1);
        last = std::max(last, index.row() + 1);
    }
    return {first, last};
}

void TStringGrid::moveCurrent(int row, bool extend)
{
    // Callers may pass a row past either end, as Page Up does near the top; it becomes the first
    // or last row.
    row = std::clamp(row, 1, rowCount());
    // NoUpdate leaves the selection alone, so that highlight alone decides which rows are
    // selected.
    selectionModel()->setCurrentIndex(model()->index(row - 1, std::max(currentColumn(), 0)),
                                      QItemSelectionModel::NoUpdate);
    // The anchor must move before the highlight is made: a plain move then highlights one row,
    // while an extending one reaches from the old anchor to the new row.
    if (!extend)
        anchor_ = row;
    highlight(anchor_, row);
    scrollTo(model()->index(row - 1, 0));
}

// Replaces the selection with the rows between both ends, given in either order. Neither the
// anchor nor the current row changes, so a drag can grow and shrink around its start.
void TStringGrid::highlight(int from, int to)
{
    if (from > to)
        std::swap(from, to);
    const QItemSelection range(model()->index(from - 1, 0), model()->index(to - 1, columnCount() - 1));
    selectionModel()->select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Moves a row's texts by shifting the rows between by one place. From 2 to 4, row 3 goes to 2, row
// 4 to 3, and the saved texts of row 2 go into 4.
void TStringGrid::moveRow(int from, int to)
{
    if (from == to)
        return;
    const int current = row();
    QStringList moved;
    for (int c = 1; c <= columnCount(); ++c)
        moved << cell(c, from);
    const int step = from < to ? 1 : -1;
    // Walking from the source towards the target reads each row before it is overwritten.
    for (int r = from; r != to; r += step)
        for (int c = 1; c <= columnCount(); ++c)
            setCell(c, r, cell(c, r + step));
    for (int c = 1; c <= columnCount(); ++c)
        setCell(c, to, moved[c - 1]);

    // The current row follows its texts. After a move from 2 to 4, current row 2 becomes 4, 3
    // becomes 2, 4 becomes 3, and 5 stays.
    int followed = current;
    if (current == from)
        followed = to;
    else if (step > 0 && current > from && current <= to)
        followed = current - 1;
    else if (step < 0 && current >= to && current < from)
        followed = current + 1;
    setRow(followed);
}

int TStringGrid::dataRowAt(const QPoint& viewportPos) const
{
    const int r = rowAt(viewportPos.y());
    // 0 can mean "no data row" because data rows start at 1.
    return r < 0 ? 0 : r + 1;
}

int TStringGrid::visibleRowCount() const
{
    const int height = rowHeight(0);
    // The division drops a row that is partly visible: 100 pixels with rows of 18 give 5. The
    // minimum of 1 keeps the page keys moving in a very low grid.
    return height > 0 ? std::max(1, viewport()->height() / height) : 1;
}

void TStringGrid::mousePressEvent(QMouseEvent* event)
{
    const int target = dataRowAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || target == 0 || columnAt(event->position().toPoint().x()) < 0)
        return;
    // A Shift-click leaves mouseSelecting_ unset, so moving the mouse afterwards does not change
    // the range.
    if (event->modifiers() & Qt::ShiftModifier) {
        highlight(anchor_, target);
        return;
    }
    moveCurrent(target, false);
    mouseSelecting_ = true;
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (!mouseSelecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint pos = event->position().toPoint();
    int target = dataRowAt(pos);
    // With no row at the pointer's height, the range ends at the first row shown when the pointer
    // is above, otherwise at the last data row.
    if (target == 0)
        target = pos.y() < 0 ? rowAt(0) + 1 : rowCount();
    highlight(anchor_, target);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent*)
{
    mouseSelecting_ = false;
}

// Qt reports the second of two quick presses as a double click; handling it as a press lets it
// select and start a drag too.
void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TStringGrid::keyPressEvent(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // Keys start from the current row, not from the end of a dragged range. With anchor and
    // current row 3 and rows 3 to 8 highlighted, Shift+Down leaves 3 to 4.
    const int current = row();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        moveCurrent(current - 1, extend);
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        moveCurrent(current + 1, extend);
        break;
    case Qt::Key_PageUp:
        moveCurrent(current - visibleRowCount(), extend);
        break;
    case Qt::Key_PageDown:
        moveCurrent(current + visibleRowCount(), extend);
        break;
    case Qt::Key_Home:
        moveCurrent(1, extend);
        break;
    case Qt::Key_End:
        moveCurrent(rowCount(), extend);
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

void TStringGrid::wheelEvent(QWheelEvent* event)
{
    // Fine wheels send parts of a step, which add up here. Three turns of 50 make 150: one step of
    // 120, with 30 kept for later. A positive delta means up, hence the subtraction below.
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRemainder_ %= QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        moveCurrent(row() - steps, false);
    event->accept();
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != verticalHeader()->viewport())
        return QTableWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int pressed = verticalHeader()->logicalIndexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && pressed >= 0)
            startRowMove(pressed + 1);
        return true;
    }
    case QEvent::MouseMove:
        // The event's position is relative to the header, so it goes through global coordinates to
        // reach those of the grid's viewport.
        if (movingRow_ != 0)
            followRowMove(viewport()->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()));
        return true;
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (movingRow_ != 0 && mouse->button() == Qt::LeftButton) {
            // Released outside the whole rows shown, the drag keeps the drop row that scrolling
            // set last.
            if (const int under = shownRowAt(viewport()->mapFromGlobal(mouse->globalPosition().toPoint())))
                dropRow_ = under;
            finishRowMove();
        }
        return true;
    }
    default:
        return QTableWidget::eventFilter(watched, event);
    }
}

void TStringGrid::startRowMove(int row)
{
    movingRow_ = row;
    dropRow_ = row;
    viewport()->update();
}

// The row under the pointer, or 0 above or below the whole rows shown.
int TStringGrid::shownRowAt(QPoint viewportPos) const
{
    const int lastShown = lastWholeRowShown();
    const int lastShownBottom = rowViewportPosition(lastShown - 1) + rowHeight(lastShown - 1);
    // The explicit bounds leave out a last row cut off by the bottom edge, which dataRowAt alone
    // would accept.
    if (viewportPos.y() < 0 || viewportPos.y() >= lastShownBottom)
        return 0;
    return dataRowAt(viewportPos);
}

// The drop row is the row under the pointer; above or below the rows shown, the grid scrolls a
// row at a time and the drop row is the first or last row shown.
void TStringGrid::followRowMove(QPoint viewportPos)
{
    const int under = shownRowAt(viewportPos);
    scrollDirection_ = under != 0 ? 0 : viewportPos.y() < 0 ? -1 : 1;
    if (under != 0) {
        dropRow_ = under;
        scrollTimer_.stop();
    } else if (!scrollTimer_.isActive()) {
        // The first row scrolls at once and the timer does the rest. A running timer is not
        // restarted, so moving the pointer outside does not change the pace.
        scrollOneRow();
        scrollTimer_.start(autoScrollInterval, this);
    }
    viewport()->update();
}

void TStringGrid::scrollOneRow()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + scrollDirection_);
    // Read after scrolling, so that it names a row now in view. At either end the bar's value
    // stays within its range and nothing scrolls.
    dropRow_ = scrollDirection_ < 0 ? rowAt(0) + 1 : lastWholeRowShown();
    viewport()->update();
}

void TStringGrid::finishRowMove()
{
    scrollTimer_.stop();
    // Both rows are copied before the fields are cleared, which ends the drag before any text
    // moves.
    const int from = movingRow_;
    const int to = dropRow_;
    movingRow_ = 0;
    dropRow_ = 0;
    viewport()->update();
    if (from >= 1 && to >= 1)
        moveRow(from, to);
}

// The row at the bottom pixel counts only if it fits, unless it is the only one shown. With 100
// pixels and rows of 18 from the top, pixel 99 lies in the sixth row, which ends at 108, so the
// result is 5.
int TStringGrid::lastWholeRowShown() const
{
    const int height = viewport()->height();
    int last = rowAt(height - 1);
    if (last < 0)
        last = rowCount() - 1;
    else if (rowViewportPosition(last) + rowHeight(last) > height && last > rowAt(0))
        --last;
    return last + 1;
}

void TStringGrid::timerEvent(QTimerEvent* event)
{
    // The base class runs timers of its own, which must still reach it.
    if (event->timerId() != scrollTimer_.timerId()) {
        QTableWidget::timerEvent(event);
        return;
    }
    if (movingRow_ == 0 || scrollDirection_ == 0)
        scrollTimer_.stop();
    else
        scrollOneRow();
}

void TStringGrid::paintEvent(QPaintEvent* event)
{
    // The cells are painted first, so the frame and the drop line lie on top.
    QTableWidget::paintEvent(event);
    QPainter painter(viewport());
    const int width = columnViewportPosition(columnCount() - 1) + columnWidth(columnCount() - 1);
    if (hasFocus() && movingRow_ == 0) {
        // The current row framed by a dotted line, as Windows marks the focused row.
        const int r = row() - 1;
        painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine));
        painter.drawRect(QRect(0, rowViewportPosition(r), width, rowHeight(r)).adjusted(0, 0, -1, -1));
    }
    if (movingRow_ != 0 && dropRow_ != 0 && dropRow_ != movingRow_) {
        // The line between the rows where the moved row would land.
        const int r = dropRow_ - 1;
        // A row moved down lands after the drop row, so the line is at that row's bottom edge;
        // moved up, it lands before it, at the top edge.
        const int y =
            dropRow_ > movingRow_ ? rowViewportPosition(r) + rowHeight(r) - dropLineWidth : rowViewportPosition(r);
        painter.fillRect(QRect(0, y, width, dropLineWidth), palette().color(QPalette::WindowText));
    }
}

// The dotted frame depends on the focus, so gaining or losing it repaints the viewport.
void TStringGrid::focusInEvent(QFocusEvent* event)
{
    QTableWidget::focusInEvent(event);
    viewport()->update();
}

void TStringGrid::focusOutEvent(QFocusEvent* event)
{
    QTableWidget::focusOutEvent(event);
    viewport()->update();
}
