/*
 * Checks what the window reads from and writes to the registry: the gateway list at Save, the
 * server list of the legacy editor, and the command line at Run. Most tests put values or failures
 * into the harness's registry in memory, start the window, click, and compare the stored values
 * and recorded messages. On systems other than Windows, further tests work on Wine prefixes made
 * in the harness's temporary folder, with small scripts in place of Wine. A registry or platform
 * of a test's own is handed to start() together with the function that Run calls.
 */
#include "support/gateway_bytes.h"
#include "grid_input.h"
#include "gui_harness.h"

#include "app/widgets.h"
#include "game/game_start.h"
#include "game/registry_access.h"
#include "support/atomic_file.h"
#ifndef _WIN32
#include "app/platform_access.h"
#include "game/wine/wine_platform.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "support/wine_prefixes.h"

#include <chrono>
#include <sstream>

using namespace quorvane::tests;
#endif

#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QTest>

using namespace quorvane;

namespace {

// Used under both roots: the gateway list lies under CurrentUser and the Server List under
// LocalMachine.
const std::string gatewayKey = "Software\\Battle.Net\\Configuration";
const std::string installKey = "Software\\Blizzard Entertainment\\Starcraft";

// Gives null when the value does not exist, which is how a test sees that nothing was stored. Ask
// again after each save instead of keeping the pointer.
const RegistryValue* gateways(GuiHarness& h)
{
    return h.registry.find(RootKey::CurrentUser, gatewayKey, "Battle.net gateways");
}

// Records the pointer's shape at every access, as a registry that waits on Wine would show it.
class CursorWatchingRegistry : public MemoryRegistry {
public:
    RegistryResult createKey(RootKey root, const std::string& path) override
    {
        // Sampled before the access itself, at the moment when a slow registry would begin to keep
        // the caller waiting.
        look();
        return MemoryRegistry::createKey(root, path);
    }
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) override
    {
        look();
        return MemoryRegistry::queryValue(root, path, name);
    }
    RegistryResult setValue(RootKey root, const std::string& path, const std::string& name,
                            const RegistryValue& value) override
    {
        look();
        return MemoryRegistry::setValue(root, path, name, value);
    }
    void look()
    {
        // There is no override cursor at all while the program is idle, so the pointer is tested
        // before its shape.
        busy.push_back(QGuiApplication::overrideCursor()
                       && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
    }

    // One entry for each access, in the order in which they were made.
    std::vector<bool> busy;
};

} // namespace

class GameSettingsTest : public QObject {
    Q_OBJECT
private slots:
    // A slot counts as used when it has a name. Slot 2 loses its name and slot 7 gets only an
    // address, so both are left out without a message, and the remaining slots follow each other
    // without gaps.
    void saveWritesTheGatewayListOfTheUsedSlots()
    {
        GuiHarness h;
        TForm1& form = h.start();
        TStringGrid& grid = *form.StringGrid1;
        grid.setCell(1, 2, "");
        grid.setCell(1, 5, "Fifth \xc3\xa9"); // é is in the game's code page
        grid.setCell(2, 5, "fifth.example");
        grid.setCell(2, 7, "address without a name");
        // Row 7 is selected before the save, and the second string of the list is then 07. In the
        // next test the selection is left as it is at start, and the string is 01.
        grid_input::click(grid, 1, 7);
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);

        const RegistryValue* value = gateways(h);
        QVERIFY(value);
        QCOMPARE(value->type, RegType::Binary);
        // For each slot the address comes before the name. The two UTF-8 bytes C3 A9 of the name
        // in slot 5 become the single byte E9. The official gateways always follow the slots.
        const std::string expected =
            nulStrings({"1001", "07", "aus-1.gateway.example", "9", "Aus-1", "gamers-za.gateway.example", "9",
                        "Gamers ZA", "fifth.example", "9", "Fifth \xe9"})
            + officialGatewaysAndEnd;
        // The value has NULs between its strings. The conversion goes by length, so they and
        // everything after them take part in the comparison.
        QCOMPARE(QByteArray::fromStdString(value->data), QByteArray::fromStdString(expected));
        QVERIFY(h.messages.empty());
    }

    void saveFromTheMenuAndFromTheKeyboardAtStart()
    {
        GuiHarness h;
        TForm1& form = h.start();
        QCOMPARE(QApplication::focusWidget(), form.ButtonSave);
        // Save has the focus when the window opens, and it must keep it after a save: the second
        // key goes to whatever has the focus then. Return, Space and the menu item each add
        // exactly one write.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(h.registry.writeCount(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(h.registry.writeCount(), 2);
        form.Save1->trigger();
        QCOMPARE(h.registry.writeCount(), 3);
        // The literal is in two parts because \\0 directly before 01 would be read as one octal
        // escape. The length 8 is 5 bytes for 1001 and its NUL plus 3 for 01 and its NUL; without
        // it the string would end at the first NUL.
        QCOMPARE(gateways(h)->data.substr(0, 8), std::string("1001\0"
                                                             "01\0",
                                                             8));
    }

    // One slot that cannot be stored stops the whole save. The message names the slot by its row,
    // here 4, and the other slots are not written either.
    void saveRefusesASlotTheListCannotHold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("no address") << "Fourth"
                                    << ""
                                    << "Custom Gateway 4 has no Server IP. Add it from the Dbase or Remove it; "
                                       "nothing was saved.";
        QTest::newRow("outside the code page")
            << QString::fromUtf8("\xe6\x9d\xb1\xe4\xba\xac") << "tokyo.example"
            << "Custom Gateway 4 holds a character that the game cannot show. Change it or Remove it; nothing was "
               "saved.";
    }
    void saveRefusesASlotTheListCannotHold()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, message);
        GuiHarness h;
        // An earlier value is put in place so that a partial or an empty write would show as a
        // change.
        h.registry.put(RootKey::CurrentUser, gatewayKey, "Battle.net gateways", {RegType::Binary, "previous"});
        TForm1& form = h.start();
        form.StringGrid1->setCell(1, 4, name);
        form.StringGrid1->setCell(2, 4, address);
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text, message);
        QCOMPARE(h.messages[0].caption, QString());
        QVERIFY(!h.messages[0].errorIcon);
        QCOMPARE(gateways(h)->data, std::string("previous"));
    }

    void aRegistryThatCannotBeWrittenKeepsThePreviousValue_data()
    {
        QTest::addColumn<bool>("keyCannotBeCreated");
        QTest::newRow("key cannot be created") << true;
        QTest::newRow("write fails") << false;
    }
    // A message ending in "'" gets no full stop: "'" sorts before ".".
    void aRegistryThatCannotBeWrittenKeepsThePreviousValue()
    {
        QFETCH(bool, keyCannotBeCreated);
        GuiHarness h;
        // The key is either impossible to create, and then no value may exist afterwards, or it is
        // there but refuses writes, and then the old value must survive.
        if (keyCannotBeCreated) {
            h.registry.failCreate(RootKey::CurrentUser, gatewayKey);
        } else {
            // The old value is a string, while Save writes binary data. Comparing the whole value
            // at the end shows that the type has not changed either.
            h.registry.put(RootKey::CurrentUser, gatewayKey, "Battle.net gateways", {RegType::Sz, "previous"});
            h.registry.failWrites(RootKey::CurrentUser, gatewayKey);
        }
        TForm1& form = h.start();
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text, QString("Failed to set data for 'Battle.net gateways'"));
        QCOMPARE(h.messages[0].caption, QString("Quorvane v1.02"));
        QVERIFY(h.messages[0].errorIcon);
        if (keyCannotBeCreated)
            QVERIFY(!gateways(h));
        else
            QCOMPARE(*gateways(h), (RegistryValue{RegType::Sz, "previous"}));
    }

#ifndef _WIN32
    // The Wine prefix back end is the Linux build's; Windows has its own registry.
    void saveIntoAUserRegThatWineWouldNotLoadChangesNothing()
    {
        GuiHarness h;
        // The harness has already made its temporary folder the current one, so the prefix is
        // created there and disappears with it. The harness therefore has to be built first.
        const std::filesystem::path prefix = QDir::currentPath().toStdString() + "/prefix";
        makeWinePrefix(prefix, "win64", GameInstall::None);
        // The first line differs from the WINE REGISTRY Version 2 header that another test here
        // gives its user.reg. Save must report a failure and leave every byte of such a file as it
        // is.
        const std::string userReg = "REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n";
        QVERIFY(replaceFileAtomically(prefix / "user.reg", userReg));
        WinePrefixRegistry registry(prefix);
        TForm1& form = h.start({registry, [] {}});
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text, QString("Failed to set data for 'Battle.net gateways'"));
        QCOMPARE(*readWholeFile(prefix / "user.reg"), userReg);
    }

    // A start that our helper or Wine cannot make is shown, not only printed: a player who started
    // the program from the menu has no terminal.
    void aRunThatCannotStartIsShown_data()
    {
        QTest::addColumn<QString>("wine");   // the script $WINE names, "" for none
        QTest::addColumn<bool>("helper");    // whether the helper is there
        QTest::addColumn<QString>("reason"); // what the message says after the prefix
        // The rows follow the order in which a start can fail: the helper is looked for, Wine is
        // run, Wine refuses, or Wine does not answer.
        QTest::newRow("no helper") << "" << false << "the helper quorvane-wine-helper64.exe was not found";
        // No script is written for \"missing\", so $WINE names a path where there is no file. The
        // %1 stands for that path, which is known only once the test has its folder.
        QTest::newRow("no Wine") << "missing" << true << "Wine was not found: '%1' ($WINE) cannot be run";
        // The script writes its complaint to standard error and exits with 1. The message must
        // pass that text on to the player.
        QTest::newRow("Wine refuses") << "echo \"wine: '/p' is not owned by you\" >&2; exit 1" << true
                                      << "wine: '/p' is not owned by you";
        // The script sleeps for 30 s against a deadline of 300 ms, so the test ends quickly and
        // the message speaks of 0.3 s.
        QTest::newRow("no answer") << "sleep 30" << true << "Wine gave no answer within 0.3 s and was stopped";
    }
    void aRunThatCannotStartIsShown()
    {
        QFETCH(QString, wine);
        QFETCH(bool, helper);
        QFETCH(QString, reason);
        GuiHarness h;
        const std::filesystem::path folder = QDir::currentPath().toStdString();
        const std::filesystem::path prefix = folder / "prefix";
        makeWinePrefix(prefix, "win64", GameInstall::Installed);
        if (helper)
            writeFile(folder / "helpers/quorvane-wine-helper64.exe", "MZ");
        const std::filesystem::path script = folder / "wine";
        if (!wine.isEmpty() && wine != "missing") {
            writeFile(script, "#!/bin/sh\n" + wine.toStdString() + "\n");
            // A newly written file is not executable, and without this permission the row would
            // fail as if Wine were missing.
            std::filesystem::permissions(script, std::filesystem::perms::owner_exec,
                                         std::filesystem::perm_options::add);
        }
        if (!wine.isEmpty())
            qputenv("WINE", QByteArray::fromStdString(script.string()));
        WinePlatform platform({prefix, "given", {}, std::nullopt}, folder / "settings", {folder / "helpers"});
        // Shortens the wait for all rows; only the sleeping script is meant to reach the limit.
        platform.wine().helper.setDeadline(std::chrono::milliseconds(300));
        std::ostringstream notices;
        TForm1& form = h.start(accessTo(platform, notices));
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        // Unset before the checks, because a failed check returns from the test at once and would
        // leave the variable set for the tests that follow.
        qunsetenv("WINE");
        QCOMPARE(h.messages.size(), size_t(1));
        const QString shown = "Could not start the game in the Wine prefix " + QString::fromStdString(prefix.string())
                              + "\n"
                              + (reason.contains("%1") ? reason.arg(QString::fromStdString(script.string())) : reason);
        // Only the beginning is compared, as more text may follow the reason. On a failure the
        // whole message is printed.
        QVERIFY2(h.messages[0].text.startsWith(shown), qPrintable(h.messages[0].text));
        QVERIFY(h.messages[0].errorIcon);
    }

    // Wine would take anything written into a folder without system.reg as the start of a new
    // prefix: Save, the legacy editor and Run write, make and start nothing there, and say which
    // folder it is and how to choose another.
    void aFolderThatIsNoPrefixIsLeftAsItWas_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("missing") << "missing";
        QTest::newRow("empty") << "empty";
        QTest::newRow("user.reg alone") << "user.reg alone";
        QTest::newRow("below a file") << "below a file";
    }
    // In the last layout a plain file stands where the parent folder would be, so the chosen
    // folder could not even be created. In the others it is absent, empty, or holds a user.reg but
    // no system.reg.
    void aFolderThatIsNoPrefixIsLeftAsItWas()
    {
        QFETCH(QString, layout);
        GuiHarness h;
        const std::filesystem::path scratch = QDir::currentPath().toStdString() + "/scratch";
        std::filesystem::path folder = scratch / "not a prefix";
        std::filesystem::create_directories(scratch);
        if (layout == "empty")
            std::filesystem::create_directories(folder);
        if (layout == "user.reg alone")
            writeFile(folder / "user.reg", "WINE REGISTRY Version 2\n");
        if (layout == "below a file") {
            writeFile(folder, "a file");
            folder /= "wine";
        }
        // Taken once the layout is complete. It covers the whole scratch folder, where the
        // platform's own settings folder would also lie, so a file written beside the chosen
        // folder would be noticed too.
        const std::string before = folderListing(scratch);

        // No helper: a start that went as far as Wine would leave a notice.
        WinePlatform platform({folder, "given", {}, std::nullopt}, scratch / "settings", {});
        std::ostringstream notices;
        TForm1& form = h.start({platform.registry(), [&] { platform.runGame(notices); }});
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QTest::keyClicks(form.FieldPre108, "legacy.example");
        QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);

        const QString named =
            QString::fromStdString(folder.string())
            + " is not a Wine prefix (it has no system.reg); choose the game's prefix with --prefix or "
              "WINEPREFIX.";
        // Four buttons are clicked but only three messages come: opening the legacy editor finds
        // no value and says nothing. The order is that of the clicks on Save, the editor's Save
        // and Run.
        QCOMPARE(h.messages.size(), size_t(3));
        QCOMPARE(h.messages[0].text, "Failed to set data for 'Battle.net gateways'\n" + named);
        QCOMPARE(h.messages[1].text, "Failed to set data for 'Server List'\n" + named);
        QCOMPARE(h.messages[2].text, named);
        for (const MessageBoxCall& message : h.messages) {
            QCOMPARE(message.caption, QString("Quorvane v1.02"));
            QVERIFY(message.errorIcon);
        }
        // Run's message goes to the message box only, and nothing is printed as well.
        QCOMPARE(QString::fromStdString(notices.str()), QString());
        QCOMPARE(QString::fromStdString(folderListing(scratch)), QString::fromStdString(before));
    }
#endif

    void theLegacyEditorShowsAndWritesTheServerList()
    {
        GuiHarness h;
        h.registry.put(RootKey::LocalMachine, gatewayKey, "Server List", {RegType::ExpandSz, "%HOST%.example "});
        TForm1& form = h.start();
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QVERIFY(form.FieldPre108->isVisible());
        QVERIFY(form.LabelPre108->isVisible());
        QVERIFY(form.ButtonPre108Done->isVisible());
        QVERIFY(!form.ButtonPre108->isVisible());
        // The text is shown as stored: %HOST% is not expanded, and the blank at the end is kept.
        QCOMPARE(form.FieldPre108->text(), QString("%HOST%.example "));
        QCOMPARE(QApplication::focusWidget(), form.FieldPre108);
        QCOMPARE(form.FieldPre108->selectedText(), QString("%HOST%.example "));

        // Opening the editor selects the whole text, so the first key replaces it and the old
        // server list does not have to be deleted.
        QTest::keyClicks(form.FieldPre108, "  z");
        form.FieldPre108->insert(QString::fromUtf8("\xc3\xbc")); // as an input method would
        QTest::keyClicks(form.FieldPre108, "rich.example  ");
        QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
        QVERIFY(!form.FieldPre108->isVisible());
        QVERIFY(!form.LabelPre108->isVisible());
        QVERIFY(!form.ButtonPre108Done->isVisible());
        QVERIFY(form.ButtonPre108->isVisible());
        // The value is written as a plain string, although it was read as an expandable one. The
        // blanks at both ends stay, and the inserted letter is stored as its two UTF-8 bytes,
        // whereas the gateway list uses the game's code page.
        QCOMPARE(*h.registry.find(RootKey::LocalMachine, gatewayKey, "Server List"),
                 (RegistryValue{RegType::Sz, "  z\xc3\xbcrich.example  "}));

        // Opening and saving unchanged writes the text back; an empty field writes an empty string.
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        // The text is selected again, so one Delete empties the field. Saving then stores an empty
        // string and does not remove the value.
        QTest::keyClick(form.FieldPre108, Qt::Key_Delete);
        QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
        QCOMPARE(*h.registry.find(RootKey::LocalMachine, gatewayKey, "Server List"), (RegistryValue{RegType::Sz, ""}));
        QVERIFY(h.messages.empty());
    }

    void theLegacyEditorKeepsAServerListOfAnyLengthUnchanged()
    {
        GuiHarness h;
        std::string longList;
        // Each piece carries the length reached so far: host-0.example; has 15 characters, so the
        // next one is host-15.example; and so on. No two pieces are alike, and a part lost or
        // moved would show. The text is then cut to exactly 40003 characters.
        while (longList.size() < 40003)
            longList += "host-" + std::to_string(longList.size()) + ".example;";
        longList.resize(40003);
        // Text the program sets is kept whole, also a line break that came from elsewhere.
        const std::string withLineBreak = "first.example\r\nsecond.example";
        for (const std::string& stored : {longList, withLineBreak}) {
            h.registry.put(RootKey::LocalMachine, gatewayKey, "Server List", {RegType::Sz, stored});
            // Each round starts a new window in the same harness, and that window reads the value
            // stored just before.
            TForm1& form = h.start();
            QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
            QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
            const RegistryValue* written = h.registry.find(RootKey::LocalMachine, gatewayKey, "Server List");
            // The lengths come first, so a cut text is reported with two numbers.
            QCOMPARE(written->data.size(), stored.size());
            QVERIFY(written->data == stored);
        }
        QVERIFY(h.messages.empty());
    }

    void aPasteIntoTheLegacyEditorKeepsItsFirstLine()
    {
        GuiHarness h;
        TForm1& form = h.start();
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QApplication::clipboard()->setText("192.0.2.7\r\n192.0.2.8\r\n");
        // The paste stops at the first line break here as well, and the saved value is the first
        // address alone. This differs from text that the program sets, which keeps its line
        // breaks.
        QTest::keyClick(form.FieldPre108, Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
        QCOMPARE(h.registry.find(RootKey::LocalMachine, gatewayKey, "Server List")->data, std::string("192.0.2.7"));
    }

    // A value of the wrong type has been read, so there is nothing to retry. The editor opens with
    // the text the field had before and does not take the focus.
    void aServerListOfAnotherTypeIsReportedAndTheEditorStaysOpen()
    {
        GuiHarness h;
        h.registry.put(RootKey::LocalMachine, gatewayKey, "Server List",
                       {RegType::Dword, std::string("\x01\0\0\0", 4)});
        TForm1& form = h.start();
        form.FieldPre108->setText("earlier");
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text, QString("Invalid data type for 'Server List'"));
        QVERIFY(form.FieldPre108->isVisible());
        QCOMPARE(form.FieldPre108->text(), QString("earlier"));
        QVERIFY(QApplication::focusWidget() != form.FieldPre108);

        // Saving from this state replaces the number with the text of the field, so the value
        // changes its type as well.
        QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
        QCOMPARE(*h.registry.find(RootKey::LocalMachine, gatewayKey, "Server List"),
                 (RegistryValue{RegType::Sz, "earlier"}));
    }

    // Its Save, the only way to close the editor, would store the empty field over the value.
    void aServerListThatCannotBeReadLeavesTheEditorClosed()
    {
        GuiHarness h;
        h.registry.put(RootKey::LocalMachine, gatewayKey, "Server List", {RegType::Sz, "192.0.2.9"});
        // The reason given here is expected on the second line of the message, with a full stop
        // added.
        h.registry.failReads(RootKey::LocalMachine, gatewayKey, "Wine gave no answer within 15 s and was stopped");
        TForm1& form = h.start();
        form.FieldPre108->setText("earlier");
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text,
                 QString("Failed to get data for 'Server List'\nWine gave no answer within 15 s and was stopped."));
        QVERIFY(form.ButtonPre108->isVisible());
        QVERIFY(!form.FieldPre108->isVisible());
        QVERIFY(!form.ButtonPre108Done->isVisible());
        QVERIFY(!form.LabelPre108->isVisible());
        QCOMPARE(*h.registry.find(RootKey::LocalMachine, gatewayKey, "Server List"),
                 (RegistryValue{RegType::Sz, "192.0.2.9"}));
        // Opening the editor must not write. The value put in place by the test itself is not
        // counted.
        QCOMPARE(h.registry.writeCount(), 0);
    }

    // Under Wine each of these waits for another program: the pointer says so while it does, and
    // is itself again for the message and after.
    void clicksThatWaitShowABusyCursor()
    {
        GuiHarness h;
        CursorWatchingRegistry registry;
        std::vector<bool> busyAtStart;
        // The window and the starter share this watching registry, so the read made for Run is
        // recorded with the others.
        TForm1& form =
            h.start({registry, [&] {
                         busyAtStart.push_back(QGuiApplication::overrideCursor()
                                               && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
                         (void)readGameCommandLine(registry);
                     }});
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        QVERIFY(registry.busy.size() >= 4); // an open and an access for each
        QVERIFY(std::all_of(registry.busy.begin(), registry.busy.end(), [](bool busy) { return busy; }));
        // Run is clicked once, so there is one entry, and the busy pointer was already set when
        // the starter was called.
        QCOMPARE(busyAtStart, std::vector<bool>{true});
        QVERIFY(!QGuiApplication::overrideCursor());

        // Save now fails and has to show a message, which gives the test a moment to look at the
        // pointer while the box would be open.
        registry.failWrites(RootKey::CurrentUser, gatewayKey);
        std::vector<bool> busyAtMessage;
        // Takes the place of the harness's handler, so from here on h.messages receives nothing.
        setMessageBoxHandler([&](const MessageBoxCall&) {
            busyAtMessage.push_back(QGuiApplication::overrideCursor() != nullptr);
            return false;
        });
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QCOMPARE(busyAtMessage, std::vector<bool>{false});
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Opening the editor treats a key that cannot be created as having no value: the field is
    // empty and no message appears. The failure is reported at the save, and the editor closes all
    // the same.
    void aMachineKeyThatCannotBeCreatedFailsAtTheSave()
    {
        GuiHarness h;
        h.registry.failCreate(RootKey::LocalMachine, gatewayKey);
        TForm1& form = h.start();
        QTest::mouseClick(form.ButtonPre108, Qt::LeftButton);
        QCOMPARE(form.FieldPre108->text(), QString());
        QVERIFY(h.messages.empty());
        QTest::keyClicks(form.FieldPre108, "192.0.2.1");
        QTest::mouseClick(form.ButtonPre108Done, Qt::LeftButton);
        QVERIFY(!form.FieldPre108->isVisible());
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text, QString("Failed to set data for 'Server List'"));
    }

    void runHandsTheStoredCommandLineOnUnchanged()
    {
        GuiHarness h;
        // Holds quotes, an ampersand and a dollar sign, which a shell would act on. The starter
        // must receive exactly these characters, from the button and from the menu item alike.
        const std::string commandLine = "\"C:\\Program Files\\Starcraft\\StarCraft.exe\" & echo $HOME";
        h.registry.put(RootKey::LocalMachine, installKey, "Program", {RegType::Sz, commandLine});
        TForm1& form = h.start();
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        form.Run1->trigger();
        QCOMPARE(h.started, (std::vector<std::string>{commandLine, commandLine}));
        QVERIFY(h.messages.empty());
    }

    void runWithoutAGameStartsNothingAndCreatesTheKey()
    {
        GuiHarness h;
        TForm1& form = h.start();
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        // Without a Program value the command line is read as an empty string, which the recording
        // starter notes as one entry. Reading it creates the key if it is absent.
        QCOMPARE(h.started, (std::vector<std::string>{""}));
        QVERIFY(h.registry.hasKey(RootKey::LocalMachine, installKey));
        QVERIFY(h.messages.empty());
    }

    void aProgramValueOfAnotherTypeIsReportedAndNothingStarts()
    {
        GuiHarness h;
        h.registry.put(RootKey::LocalMachine, installKey, "Program", {RegType::Binary, "C:\\x.exe"});
        TForm1& form = h.start();
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        // Unlike the case without a value, there is not even an empty entry: the read fails before
        // the recording starter can note anything.
        QVERIFY(h.started.empty());
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text, QString("Invalid data type for 'Program'"));
        QVERIFY(h.messages[0].errorIcon);
    }
};

QTEST_MAIN(GameSettingsTest)
#include "test_game_settings.moc"
