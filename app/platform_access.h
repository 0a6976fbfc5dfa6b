#pragma once

#include "app/main_window.h"
#include "game/platform.h"

#include <ostream>

// The window's way to the platform: Save, the legacy editor and Run reach its registry, and Run
// starts the game through it (its notices to `notices`). The platform's questions are asked, and
// what a long wait is for is shown, over the active window.
GameAccess accessTo(quorvane::Platform& platform, std::ostream& notices);
