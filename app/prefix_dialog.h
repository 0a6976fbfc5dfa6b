#pragma once

#include "app/prefix_choice.h"
#include "game/wine/prefix_discovery.h"

#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

// Asks the player which Wine prefix to work on when several hold the game: a small modal dialog
// that lists each (folder, who keeps it, 32-bit or 64-bit), the first one chosen. Nothing when
// the player cancels.
std::optional<std::filesystem::path> askForPrefix(const std::vector<quorvane::FoundPrefix>& choices,
                                                  QWidget* parent = nullptr);

// The decision with the player's pick (remembered for the next start) when they must make one;
// nothing when they cancel.
std::optional<quorvane::PrefixDecision> withPlayersPick(const quorvane::PrefixDecision& decision,
                                                        QWidget* parent = nullptr);
