// The titles of the program's message boxes as a window manager reads them from the X server:
// the program's own messages and questions have none at all, the error display has the
// application's title. Qt alone would put the application's name into an empty title, so this
// is checked on a real X server (Xvfb), in a child process of this test on the xcb platform.

#include "app/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

const char* const childSwitch = "QUORVANE_PRINT_TITLES";

std::string property(xcb_connection_t* connection, xcb_window_t window, const char* name)
{
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, atomCookie, nullptr);
    if (!atom)
        return "<no atom>";
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    free(atom);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply || reply->type == XCB_ATOM_NONE) {
        free(reply);
        return "<unset>";
    }
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<size_t>(xcb_get_property_value_length(reply)));
    free(reply);
    return value;
}

// In the child: shows each kind of box and prints its _NET_WM_NAME and WM_NAME, one per line.
int printTitles(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvane");
    QApplication::setApplicationDisplayName("Quorvane v1.02");
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return 2;
    const MessageBoxCall calls[] = {{QString(), "Successfully added.", false, false},
                                    {QString(), "Close without storing them?", false, true},
                                    {"Quorvane v1.02", "Unable to write to ./Quorvane.ini.", true, false}};
    for (const MessageBoxCall& call : calls) {
        const auto box = makeMessageBox(nullptr, call);
        box->show();
        if (!QTest::qWaitForWindowExposed(box.get()))
            return 3;
        const auto window = static_cast<xcb_window_t>(box->winId());
        std::cout << '[' << property(x11->connection(), window, "_NET_WM_NAME") << "]["
                  << property(x11->connection(), window, "WM_NAME") << "]\n";
    }
    return 0;
}

} // namespace

class MessageTitlesTest : public QObject {
    Q_OBJECT
private slots:
    void theXServerHoldsAnEmptyTitleForTheProgramsOwnBoxes()
    {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        QProcess server;
        server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 20000);
        const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(childSwitch, "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        server.terminate();
        server.waitForFinished();
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(output, QString("[][]\n[][]\n[Quorvane v1.02][Quorvane v1.02]\n"));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(childSwitch))
        return printTitles(argc, argv);
    QApplication app(argc, argv);
    MessageTitlesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_message_titles.moc"
