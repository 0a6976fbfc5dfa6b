/*
 * Copies the slot table out of the grid and back into it, converting between QString and
 * std::string.
 */
#include "app/slot_grid.h"

#include "app/string_grid.h"

quorvane::SlotTable slotsOf(const TStringGrid& grid)
{
    quorvane::SlotTable table;
    // Grid row 0 holds the headings, so rows count from 1 while the table counts from 0: row 1 is
    // table[0].
    for (int n = 1; n <= quorvane::slotCount; ++n)
        table[n - 1] = {grid.cell(1, n).toStdString(), grid.cell(2, n).toStdString()};
    return table;
}

void showSlots(TStringGrid& grid, const quorvane::SlotTable& table)
{
    for (int n = 1; n <= quorvane::slotCount; ++n) {
        grid.setCell(1, n, QString::fromStdString(table[n - 1].name));
        grid.setCell(2, n, QString::fromStdString(table[n - 1].address));
    }
}
