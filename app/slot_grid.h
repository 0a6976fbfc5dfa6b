#pragma once

#include "slots/slot_table.h"

class TStringGrid;

// The slot table as the grid shows it: slot n in row n, its name in column 1, its address in
// column 2.
quorvane::SlotTable slotsOf(const TStringGrid& grid);
void showSlots(TStringGrid& grid, const quorvane::SlotTable& table);
