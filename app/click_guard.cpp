/*
 * Filters the application's events while a click runs, and swallows the presses, keys and wheel
 * turns that reach the guarded window outside its ways out.
 */
#include "app/click_guard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

ClickGuard::ClickGuard(QWidget* window, std::vector<QObject*> waysOut)
    : QObject(window)
    , window_(window)
    , waysOut_(std::move(waysOut))
{
    qApp->installEventFilter(this);
}

bool ClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (!busy())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
        break;
    default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // An open menu is a window of its own, so its input passes here.
    if (!widget || widget->window() != window_)
        return false;
    // A child of a way out counts as that way out, hence the climb through the parents.
    for (const QObject* wayOut = widget; wayOut; wayOut = wayOut->parent())
        if (std::find(waysOut_.begin(), waysOut_.end(), wayOut) != waysOut_.end())
            return false;
    return true;
}
