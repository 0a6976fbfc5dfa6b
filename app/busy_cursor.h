#pragma once

#include <QGuiApplication>

// The pointer shows that the window waits, for as long as this lives: around a handler's wait on
// the registry or the game's start, which under Wine is another program's answer.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
