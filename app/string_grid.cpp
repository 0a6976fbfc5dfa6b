#include "app/string_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QWheelEvent>

namespace {

// The first column: pressing on a row's cell and dragging it to another row moves the row there.
// Qt's header shows the section travelling with the mouse; on release the section goes back to
// its place and the grid moves the row's texts instead, to the row under the pointer, so that
// row n always is data row n.
class RowHandles : public QHeaderView {
    Q_OBJECT
public:
    explicit RowHandles(QWidget* parent)
        : QHeaderView(Qt::Vertical, parent)
    {
        setSectionsClickable(false);
        setSectionsMovable(true);
        setFirstSectionMovable(true);
    }

signals:
    void rowDropped(int from, int to);

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        pressed_ = event->button() == Qt::LeftButton ? logicalIndexAt(event->position().toPoint()) : -1;
        QHeaderView::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const int from = pressed_;
        const int to = logicalIndexAt(event->position().toPoint());
        pressed_ = -1;
        {
            const QSignalBlocker blocker(this);
            QHeaderView::mouseReleaseEvent(event);
            for (int section = 0; section < count(); ++section)
                if (visualIndex(section) != section)
                    moveSection(visualIndex(section), section);
        }
        if (from >= 0 && to >= 0 && from != to)
            emit rowDropped(from + 1, to + 1);
    }

private:
    int pressed_ = -1;
};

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
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    QStringList noTitles;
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

    auto* handles = new RowHandles(this);
    setVerticalHeader(handles);
    handles->setSectionResizeMode(QHeaderView::Fixed);
    handles->setHighlightSections(false);
    connect(handles, &RowHandles::rowDropped, this, [this](int from, int to) { moveRow(from, to); });

    setCurrentCell(0, 0);
}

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
    row = std::clamp(row, 1, rowCount());
    selectionModel()->setCurrentIndex(model()->index(row - 1, std::max(currentColumn(), 0)),
                                      QItemSelectionModel::NoUpdate);
    if (!extend)
        anchor_ = row;
    highlight(anchor_, row);
    scrollTo(model()->index(row - 1, 0));
}

void TStringGrid::highlight(int from, int to)
{
    if (from > to)
        std::swap(from, to);
    const QItemSelection range(model()->index(from - 1, 0), model()->index(to - 1, columnCount() - 1));
    selectionModel()->select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TStringGrid::moveRow(int from, int to)
{
    if (from == to)
        return;
    const int current = row();
    QStringList moved;
    for (int c = 1; c <= columnCount(); ++c)
        moved << cell(c, from);
    const int step = from < to ? 1 : -1;
    for (int r = from; r != to; r += step)
        for (int c = 1; c <= columnCount(); ++c)
            setCell(c, r, cell(c, r + step));
    for (int c = 1; c <= columnCount(); ++c)
        setCell(c, to, moved[c - 1]);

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
    return r < 0 ? 0 : r + 1;
}

int TStringGrid::visibleRowCount() const
{
    const int height = rowHeight(0);
    return height > 0 ? std::max(1, viewport()->height() / height) : 1;
}

void TStringGrid::mousePressEvent(QMouseEvent* event)
{
    const int target = dataRowAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || target == 0 || columnAt(event->position().toPoint().x()) < 0)
        return;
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
    if (target == 0)
        target = pos.y() < 0 ? rowAt(0) + 1 : rowCount();
    highlight(anchor_, target);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent*)
{
    mouseSelecting_ = false;
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

void TStringGrid::keyPressEvent(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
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
    wheelRemainder_ += event->angleDelta().y();
    const int steps = wheelRemainder_ / QWheelEvent::DefaultDeltasPerStep;
    wheelRemainder_ %= QWheelEvent::DefaultDeltasPerStep;
    if (steps != 0)
        moveCurrent(row() - steps, false);
    event->accept();
}

#include "string_grid.moc"
