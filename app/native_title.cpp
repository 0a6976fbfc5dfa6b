/*
 * Empties the title of a native window directly, through the Win32 API on Windows or through xcb
 * on X11. A build with neither does nothing.
 */
#include "app/native_title.h"

#include <QWidget>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(QUORVANE_WITH_XCB)
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

#if defined(QUORVANE_WITH_XCB)
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // The 0 asks the server to create the atom if it does not exist yet. A failed request gives a
    // null reply and so XCB_ATOM_NONE; the reply belongs to the caller, hence the free.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return found;
}

} // namespace
#endif

void clearShownTitle(QWidget& window)
{
#if defined(Q_OS_WIN)
    SetWindowTextW(reinterpret_cast<HWND>(window.winId()), L"");
#elif defined(QUORVANE_WITH_XCB)
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Under another Qt platform, such as Wayland, there is no X11 interface and the title stays as
    // Qt set it.
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Window managers show _NET_WM_NAME before WM_NAME: both are set to nothing.
    const xcb_atom_t netName = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    if (netName != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, netName, utf8, 8, 0, "");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    // xcb queues requests, so without the flush the change could wait unsent.
    xcb_flush(connection);
#else
    (void)window;
#endif
}
