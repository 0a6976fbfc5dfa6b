#pragma once

#include <QBasicTimer>
#include <QTableWidget>

// A grid of text cells addressed as (column, row) with a fixed title row 0 and a fixed first
// column 0, whole-row selection with a current row, and rows moved by dragging their first-column
// cell. Row 0 is the horizontal header and column 0 the vertical header of the Qt table; the data
// rows are 1 to rowCount.
//
// The current row moves with a plain click, the movement keys and the mouse wheel. A drag or a
// Shift-click only widens the highlighted range: the current row stays where the mouse went down.
// While a row is dragged by its first-column cell, a line shows where it would land, and the grid
// scrolls when the pointer goes above or below the rows shown.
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
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveCurrent(int row, bool extend);
    void highlight(int from, int to);
    void moveRow(int from, int to);
    int dataRowAt(const QPoint& viewportPos) const;
    int visibleRowCount() const;
    int lastWholeRowShown() const;
    void startRowMove(int row);
    int shownRowAt(QPoint viewportPos) const;
    void followRowMove(QPoint viewportPos);
    void scrollOneRow();
    void finishRowMove();

    int anchor_ = 1;
    bool mouseSelecting_ = false;
    int wheelRemainder_ = 0;
    int movingRow_ = 0; // the row being dragged, 0 when none
    int dropRow_ = 0;   // where it would land
    int scrollDirection_ = 0;
    QBasicTimer scrollTimer_;
};
