/*
 * Drives the real window with simulated clicks and typing, then checks the outcome from outside
 * it: registry values through reg.exe, the settings file's bytes, a started program's own report
 * and native window titles. Each test makes a GuiHarness, and those that need the whole form start
 * it with win32Access, which ties the shared registry object to the code that starts the game.
 * Expected texts are built in the process's ANSI code page where the program must write that, and
 * in UTF-8 where Qt holds them.
 */
#include "support/gateway_bytes.h"
#include "gui_harness.h"

#include "app/string_grid.h"
#include "app/widgets.h"
#include "game/game_start.h"
#include "game/win32/game_start_win32.h"
#include "game/win32/win32_registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <windows.h>

#include <cstdio>
#include <string>

using namespace quorvane;

// The window on the Win32 path, as Quorvane.exe runs it: the registry through advapi32 in the
// 32-bit view, the settings file in the ANSI code page, Run through WinExec, real message boxes.
// Every key lives under a scratch key, so that the game's own values are never touched.
namespace {

// Must begin with "Software\": the machine key test cuts off those nine characters to put
// Wow6432Node in between.
const std::string scratchKey = "Software\\QuorvaneTest\\Window";

// Runs Windows' own reg.exe and gives its standard output.
std::string runReg(const std::string& arguments)
{
    std::string output;
    // Error output is dropped and the exit code is ignored, so a missing key and a pipe that fails
    // to open both give an empty string.
    if (FILE* pipe = _popen(("reg " + arguments + " 2>NUL").c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        _pclose(pipe);
    }
    return output;
}

// `reg query` of one value: its type and data as reg prints them (for example "REG_SZ    x").
std::string regQuery(const std::string& key, const std::string& name, const char* view)
{
    const std::string output = runReg("query \"" + key + "\" /v \"" + name + "\" /reg:" + view);
    // reg prints a value's name with four blanks on either side; what follows, up to the line end,
    // is the type and data. An absent value gives an empty string, which fails the caller's
    // comparison.
    const std::string marker = "    " + name + "    ";
    const std::size_t at = output.find(marker);
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + marker.size();
    return output.substr(start, output.find_first_of("\r\n", start) - start);
}

std::string ansi(const wchar_t* text)
{
    char buffer[256];
    // With a length of -1 the count includes the closing null, hence n - 1 below: one accented
    // letter in a single-byte code page gives n = 2 and a string of one byte. A failed conversion
    // gives 0 and an empty string.
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return n > 0 ? std::string(buffer, n - 1) : std::string();
}

bool underWine()
{
    // Wine's ntdll exports this function and Windows' own does not.
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, except init, which it calls before every test, and
// cleanupTestCase, which it calls once after the last.
class WindowWin32Test : public QObject {
    Q_OBJECT
private:
    Win32Registry registry{scratchKey};

    GameAccess win32Access()
    {
        // The command line is read when Run is clicked, not when the form starts. The lambda holds
        // this object's registry, so it must not outlive the test object.
        return {registry, [this] { startCommandLine(readGameCommandLine(registry)); }};
    }

private slots:
    // Clears the user key only; machine values stay from one test to the next until
    // cleanupTestCase. On the first run there is nothing to delete, and reg's complaint goes
    // unseen.
    void init() { runReg("delete \"HKCU\\" + scratchKey + "\" /f /reg:32"); }
    void cleanupTestCase()
    {
        runReg("delete \"HKCU\\" + scratchKey + "\" /f /reg:32");
        runReg("delete \"HKLM\\" + scratchKey + "\" /f /reg:32");
    }

    void saveWritesTheGatewayListThatRegReadsInThe32BitView()
    {
        GuiHarness h;
        // The accented letter is written as the code page's byte, so the UTF-8 cell checked below
        // proves that loading converts it. The number in ServerN3 is the grid row, with the name
        // in column 1.
        h.writeSettings("[Server Name]\r\nServerN3=Caf" + ansi(L"\u00e9")
                        + "\r\n[Server IP]\r\nServerIP3=cafe.example\r\n");
        TForm1& form = h.start(win32Access());
        QCOMPARE(form.StringGrid1->cell(1, 3), QString::fromUtf8("Caf\xc3\xa9"));
        form.StringGrid1->setRow(2);
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QVERIFY(h.messages.empty());
        // After the two leading strings, each server takes three: address, "9" and name. The
        // accented letter must be the single byte E9 here, so the test needs a code page such as
        // Windows-1252.
        const std::string expected = nulStrings({"1001", "02", "aus-1.gateway.example", "9", "Aus-1",
                                                 "bwl.gateway.example", "9", "B.W.L", "cafe.example", "9", "Caf\xe9"})
                                     + officialGatewaysAndEnd;
        const std::string key = "HKCU\\" + scratchKey + "\\Software\\Battle.Net\\Configuration";
        QCOMPARE(QString::fromStdString(regQuery(key, "Battle.net gateways", "32")),
                 QString::fromStdString("REG_BINARY    " + upperHex(expected)));
    }

    void theLegacyAddressLandsInThe32BitViewOfTheMachineKey()
    {
        GuiHarness h;
        TForm1& form = h.start(win32Access());
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QTest::keyClicks(form.FieldPre108, "legacy.gateway.example");
        QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
        QVERIFY(h.messages.empty());
        // The 64-bit view shows the 32-bit one's HKLM\Software under Wow6432Node.
        const std::string redirected =
            "HKLM\\Software\\Wow6432Node\\" + scratchKey.substr(9) + "\\Software\\Battle.Net\\Configuration";
        // substr(9) leaves "QuorvaneTest\Window", so the key queried is
        // HKLM\Software\Wow6432Node\QuorvaneTest\Window\Software\Battle.Net\Configuration. Asking
        // the 64-bit view for that path shows that the write was redirected.
        QCOMPARE(QString::fromStdString(regQuery(redirected, "Server List", "64")),
                 QString("REG_SZ    legacy.gateway.example"));
    }

    void closingWritesTheSettingsFileInTheAnsiCodePage()
    {
        GuiHarness h;
        TForm1& form = h.start(win32Access());
        form.StringGrid1->setCell(1, 4, QString::fromUtf8("Z\xc3\xbcrich"));
        form.StringGrid1->setCell(2, 4, "zurich.example");
        // The file is read only after the window has closed, since closing is what writes it.
        QVERIFY(h.closeWindow());
        const std::string text = h.settingsText();
        QVERIFY2(text.find("ServerN4=Z" + ansi(L"\u00fc") + "rich") != std::string::npos, text.c_str());
        QVERIFY(text.find("ServerIP4=zurich.example") != std::string::npos);
        // The UTF-8 form of the name must be absent, which holds only where the ANSI code page is
        // not itself UTF-8.
        QVERIFY(text.find("Z\xc3\xbcrich") == std::string::npos);
    }

    void runStartsTheStoredProgramThroughWinExec()
    {
        const QString probe = qEnvironmentVariable("QUORVANE_CMDLINE_PROBE");
        if (probe.isEmpty())
            QSKIP("QUORVANE_CMDLINE_PROBE names no probe program");
        QTemporaryDir scratch;
        // The blank in the folder name matters: the path is stored unquoted, so the start has to
        // cope with a program path that holds a blank.
        const QString folder = QDir::toNativeSeparators(scratch.filePath("Quorvane Probe"));
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + "\\probe.exe";
        QVERIFY(QFile::copy(probe, program));
        // The inner quotes, the ampersand and the asterisk would be changed or acted on by a
        // command shell, so finding them intact shows that none came between.
        const std::string line = program.toStdString() + R"( -window "a b" & del *)";
        const std::string gameKey = "Software\\Blizzard Entertainment\\Starcraft";
        QVERIFY(registry.createKey(RootKey::LocalMachine, gameKey));
        QVERIFY(registry.setValue(RootKey::LocalMachine, gameKey, "Program", {RegType::Sz, line}));

        GuiHarness h;
        TForm1& form = h.start(win32Access());
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        QVERIFY(h.messages.empty());
        QFile output(folder + "\\probe-out.txt");
        // The program runs on its own after the click, so its report is waited for, up to 30
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(output.exists(), 30000);
        QVERIFY(output.open(QIODevice::ReadOnly));
        const QString seen = QString::fromLocal8Bit(output.readLine()).trimmed();
        // Wine's WinExec quotes an unquoted program path that holds a blank; Windows passes the
        // text on as it is.
        const QString expected =
            underWine() ? "\"" + program + "\"" + R"( -window "a b" & del *)" : QString::fromStdString(line);
        QCOMPARE(seen, expected);
    }

    void anErrorShowsARealMessageBoxThatOkCloses()
    {
        GuiHarness h;
        // With no handler set, the program shows a real box instead of passing the message to the
        // harness.
        setMessageBoxHandler({});
        TForm1& form = h.start(win32Access());
        // A folder in the settings file's place: adding a server fails with the standard error display.
        QFile::remove(h.settingsPath());
        QVERIFY(QDir().mkdir(h.settingsPath()));
        form.FieldDN->setText("Folder");
        form.FieldDIP->setText("folder.example");
        QString caption, text;
        bool critical = false;
        // The click below does not return while the modal box is open, so the code that inspects
        // and closes the box is queued first and runs from the box's own event loop. It copies
        // what it sees into locals, because the box is gone when the checks are made. If no box
        // comes up, the caption stays empty and the comparison fails.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            caption = box->windowTitle();
            text = box->text();
            critical = box->icon() == QMessageBox::Critical;
            QTest::keyClick(box, Qt::Key_Return);
        });
        QTest::mouseClick(form.ButtonAccept, Qt::LeftButton);
        QCOMPARE(caption, QString("Quorvane v1.02"));
        QVERIFY(critical);
        QCOMPARE(text, QString("Unable to write to .\\Quorvane.ini."));
        // Return must have closed the box and left the main window open.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(form.isVisible());
    }

    // Qt would put the application's name into an empty caption; the native window shows none.
    void theProgramsOwnBoxesShowAnEmptyTitle()
    {
        // Set so that Qt has a name to fall back on; without it, an empty title would prove
        // nothing. The third call has a caption of its own, which must come through unchanged.
        QApplication::setApplicationDisplayName("Quorvane v1.02");
        const MessageBoxCall calls[] = {{QString(), "Successfully added.", false, false},
                                        {QString(), "Close without storing them?", false, true},
                                        {"Quorvane v1.02", "Unable to write to .\\Quorvane.ini.", true, false}};
        const QString shown[] = {"", "", "Quorvane v1.02"};
        for (int n = 0; n < 3; ++n) {
            const auto box = makeMessageBox(nullptr, calls[n]);
            // show() returns at once, unlike exec(), so the loop can inspect the box without a
            // timer.
            box->show();
            QVERIFY(QTest::qWaitForWindowExposed(box.get()));
            wchar_t title[128] = {};
            // Asks Windows for the title, since Qt's windowTitle() would not tell what the native
            // window shows.
            GetWindowTextW(reinterpret_cast<HWND>(box->winId()), title, 128);
            QCOMPARE(QString::fromWCharArray(title), shown[n]);
        }
    }
};

// Supplies main with the QApplication that widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(WindowWin32Test)
#include "test_window_win32.moc"
