#pragma once

#include <QObject>

#include <vector>

// While a click of the window runs and waits on another program, the window keeps handling events,
// so the player could click again. Those clicks and keys are dropped, never kept for later: three
// clicks on Run during one wait start one game. The ways out (the Exit button, the menus, the close
// box) and other windows (the wait's note) still take input.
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
