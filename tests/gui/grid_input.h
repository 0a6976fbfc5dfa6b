#pragma once

#include "app/string_grid.h"

#include <QHeaderView>
#include <QTest>

// Real mouse input on the grid's cells and row handles.
namespace grid_input {

inline QPoint cellCentre(TStringGrid& grid, int column, int row)
{
    return grid.visualRect(grid.model()->index(row - 1, column - 1)).center();
}

inline QPoint handleCentre(TStringGrid& grid, int row)
{
    QHeaderView* handles = grid.verticalHeader();
    return {handles->width() / 2, handles->sectionViewportPosition(row - 1) + handles->sectionSize(row - 1) / 2};
}

inline void click(TStringGrid& grid, int column, int row, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, cellCentre(grid, column, row));
}

// Presses on one data row, drags over the rows up to another and releases there.
inline void dragSelect(TStringGrid& grid, int fromRow, int toRow)
{
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, fromRow));
    const int step = fromRow < toRow ? 1 : -1;
    for (int r = fromRow + step; r != toRow + step; r += step)
        QTest::mouseMove(grid.viewport(), cellCentre(grid, 1, r));
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, toRow));
}

// Presses on a row's first-column handle, drags it to another row and releases it there.
inline void dragRow(TStringGrid& grid, int fromRow, int toRow)
{
    QHeaderView* handles = grid.verticalHeader();
    QTest::mousePress(handles->viewport(), Qt::LeftButton, {}, handleCentre(grid, fromRow));
    const int step = fromRow < toRow ? 1 : -1;
    for (int r = fromRow + step; r != toRow + step; r += step)
        QTest::mouseMove(handles->viewport(), handleCentre(grid, r));
    QTest::mouseRelease(handles->viewport(), Qt::LeftButton, {}, handleCentre(grid, toRow));
}

} // namespace grid_input
