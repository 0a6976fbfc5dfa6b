#pragma once

class QWidget;

// Shows the window's title bar with no text at all. Qt's platform layer fills an empty title
// with the application's name, so the title is cleared on the native window itself (Windows and
// X11; other platforms keep Qt's title). The window's native window must exist.
void clearShownTitle(QWidget& window);
