#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// Asks the player which Wine prefix to work on when several hold the game: a small modal dialog
// that lists each (its folder, who keeps it, 32-bit or 64-bit), the first one chosen. The index of
// the one picked; nothing when the player cancels.
std::optional<std::size_t> askForPrefix(const std::vector<std::string>& choices, QWidget* parent = nullptr);
