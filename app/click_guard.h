#pragma once

#include <QObject>

#include <vector>

// While a click of the window runs (and waits on another program, which lets events through), the
// player's other clicks and keys on the window are dropped, not kept for later: three clicks on Run
// during one wait start one game. What leaves the window (the widgets `ways out`, its menus and the
// close box) and other windows (the wait's own note) still take input.
class ClickGuard : public QObject {
public:
    ClickGuard(QWidget* window, std::vector<QObject*> waysOut);

    // True while a click runs; a click that starts meanwhile is not run.
    bool busy() const { return depth_ > 0; }

    // For as long as one lives, a click runs.
    class Click {
    public:
        explicit Click(ClickGuard& guard)
            : guard_(guard)
        {
            ++guard_.depth_;
        }
        ~Click() { --guard_.depth_; }
        Click(const Click&) = delete;
        Click& operator=(const Click&) = delete;

    private:
        ClickGuard& guard_;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::vector<QObject*> waysOut_;
    int depth_ = 0;
};
