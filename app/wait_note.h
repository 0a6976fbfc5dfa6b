#pragma once

#include <QElapsedTimer>
#include <QPointer>

#include <string>

class QProgressDialog;

// A click that waits on another program keeps the window alive: the window repaints and takes the
// player's Exit, and once the wait lasts a moment a note over it says what it waits for, with a
// Cancel button. The note is gone when the wait is over.
class WaitNote {
public:
    WaitNote() = default;
    WaitNote(const WaitNote&) = delete;
    WaitNote& operator=(const WaitNote&) = delete;
    ~WaitNote();

    // Lets the window work for a moment; false once the player gave the wait up.
    bool keepWaiting(const std::string& note);
    // The player gives the wait up (the note's Cancel does the same); nothing when none runs.
    void cancel();
    // The wait is over.
    void over();

private:
    QPointer<QProgressDialog> dialog_;
    QElapsedTimer since_;
    bool cancelled_ = false;
};
