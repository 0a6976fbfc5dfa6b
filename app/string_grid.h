#pragma once

#include <QTableWidget>

// A grid of text cells addressed as (column, row) with a fixed title row 0 and a fixed first
// column 0, whole-row selection with a current row, and rows moved by dragging their first-column
// cell. Row 0 is the horizontal header and column 0 the vertical header of the Qt table; the data
// rows are 1 to rowCount.
//
// The current row moves with a plain click, the movement keys and the mouse wheel. A drag or a
// Shift-click only widens the highlighted range: the current row stays where the mouse went down.
class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    TStringGrid(int dataColumns, int dataRows, QWidget* parent);

    QString cell(int column, int row) const;
    void setCell(int column, int row, const QString& text);

    // The current row, 1 to the number of data rows.
    int row() const;
    // Makes the row current and the only highlighted one, and scrolls it into view.
    void setRow(int row);

    // The rows of the highlighted range, first to last.
    std::pair<int, int> highlightedRange() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void moveCurrent(int row, bool extend);
    void highlight(int from, int to);
    void moveRow(int from, int to);
    int dataRowAt(const QPoint& viewportPos) const;
    int visibleRowCount() const;

    int anchor_ = 1;
    bool mouseSelecting_ = false;
    int wheelRemainder_ = 0;
};
