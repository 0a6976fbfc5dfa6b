#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorvane {
class Platform;
}

// Asks the player which Wine prefix to work on when several hold the game: a small modal dialog
// that lists each (its folder, who keeps it, 32-bit or 64-bit), the first one chosen. The index of
// the one picked; nothing when the player cancels.
std::optional<std::size_t> askForPrefix(const std::vector<std::string>& choices, QWidget* parent = nullptr);

// Asks as askForPrefix among the platform's choices and takes the pick. The dialog promises the
// pick for the next start: when it cannot be remembered, the error display says so. False when the
// player cancelled.
bool pickPrefix(quorvane::Platform& platform, QWidget* parent = nullptr);
