// The choice of the Wine prefix at start when several hold the game: the real dialog, answered by
// clicks, in a home whose launcher layouts are crafted as files.
#include "app/message_box.h"
#include "app/prefix_dialog.h"
#include "game/platform.h"
#include "support/atomic_file.h"
#include "support/wine_prefixes.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>

using namespace quorvane;
using namespace quorvane::tests;
namespace fs = std::filesystem;

namespace {

// What the dialog showed when it was answered.
struct Seen {
    // Stays false when no modal dialog ever appeared, so a test can tell a missing question from
    // an answered one.
    bool shown = false;
    QString title;
    QStringList items;
    int currentRow = -1;
};

// Answers the next modal dialog once it shows: the row clicked, then OK; a row of -1 presses
// Cancel instead. Stopped when it goes out of scope, shown or not.
class DialogAnswer {
public:
    // Must be constructed before the call that opens the dialog, because that call does not return
    // until the dialog is answered. The lambda keeps a reference to seen, so seen has to outlive
    // this object.
    DialogAnswer(int row, Seen& seen)
    {
        // The timer fires inside the event loop that the modal dialog runs, which is how the
        // answer gets in while the test itself is blocked in the call.
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, row, &seen] {
            // Null until the dialog is up; the tick then does nothing and the next one, 10 ms
            // later, looks again.
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Stopped before anything else, so that events handled during the grab or the clicks
            // cannot start a second answer.
            timer_.stop();
            seen.shown = true;
            seen.title = dialog->windowTitle();
            auto* list = dialog->findChild<QListWidget*>("PrefixList");
            QVERIFY(list);
            seen.currentRow = list->currentRow();
            for (int i = 0; i < list->count(); ++i)
                seen.items << list->item(i)->text();
            const QString output = qEnvironmentVariable("QUORVANE_TEST_OUTPUT", QDir::tempPath());
            QDir().mkpath(output);
            dialog->grab().save(output + "/prefix_dialog.png");
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            if (row < 0) {
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                return;
            }
            // An item view takes its mouse events on the viewport, and visualItemRect() is in
            // viewport coordinates, so the click must go there and not to the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

} // namespace

// Each test gets its own home below one shared temporary folder, named after the test function, so
// the prefixes and the remembered pick of one test are not found by another.
class PrefixDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QByteArray previousHome_;
    fs::path home_;
    fs::path lutris_, steam_, bottle_;

    fs::path remembered() const { return home_ / ".config/quorvane/wine-prefix"; }
    std::unique_ptr<Platform> start() const { return Platform::make({}, home_ / ".config/quorvane"); }
    // The prefix in use and why, as --verbose prints them.
    static QString decision(const Platform& platform)
    {
        // Keeps the report up to the end of the line that starts with "Chosen because: ". If that
        // text were absent, both searches would give npos and the whole report would be returned,
        // which makes the comparison fail with everything visible.
        const std::string report = platform.report();
        const std::size_t end = report.find('\n', report.find("Chosen because: "));
        return QString::fromStdString(report.substr(0, end));
    }
    // Builds the expected text in the same two-line shape as the overload above, so the two can be
    // compared directly.
    static QString decision(const fs::path& prefix, const std::string& state, const QString& reason)
    {
        return QString::fromStdString("Wine prefix: " + prefix.string() + " (" + state + ")\nChosen because: ")
               + reason;
    }

private slots:
    // Runs before every test and lays out four prefixes: two hold the game, two do not. Tests then
    // change single prefixes by calling makeWinePrefix() again on the same path.
    void init()
    {
        QApplication::setApplicationDisplayName("Quorvane v1.02");
        previousHome_ = qgetenv("HOME");
        home_ = fs::path(folder_.path().toStdString()) / QTest::currentTestFunction() / "home";
        qputenv("HOME", QByteArray::fromStdString(home_.string()));
        // Values inherited from the machine could lead the search away from the crafted home, so
        // they are removed before any platform is made.
        for (const char* name : {"WINEPREFIX", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            qunsetenv(name);
        // Lutris and a second Steam library hold the game; a bottle and ~/.wine do not.
        lutris_ = home_ / "Games/starcraft";
        steam_ = fs::path(folder_.path().toStdString()) / QTest::currentTestFunction()
                 / "disk/SteamLibrary/steamapps/compatdata/3000002/pfx";
        bottle_ = home_ / ".local/share/bottles/bottles/Games";
        makeWinePrefix(home_ / ".wine", "win64", GameInstall::None);
        makeWinePrefix(lutris_, "win32", GameInstall::Installed);
        writeFile(home_ / ".config/lutris/games/starcraft.yml", "game:\n  prefix: " + lutris_.string() + "\n");
        // This bottle has an EmptyKey install, which must not count as holding the game: the first
        // choice below lists two prefixes, not three.
        makeWinePrefix(bottle_, "win64", GameInstall::EmptyKey);
        makeWinePrefix(steam_, "win64", GameInstall::Installed);
        // The library file has to name the library root, four levels above the prefix: pfx,
        // 3000002, compatdata and steamapps are stripped, which leaves disk/SteamLibrary.
        writeFile(home_ / ".local/share/Steam/steamapps/libraryfolders.vdf",
                  "\"libraryfolders\" { \"1\" { \"path\" \""
                      + steam_.parent_path().parent_path().parent_path().parent_path().string() + "\" } }");
    }

    void cleanup() { qputenv("HOME", previousHome_); }

    void thePlayerPicksAmongThePrefixesWithTheGameAndThePickIsKept()
    {
        const std::unique_ptr<Platform> first = start();
        Seen seen;
        std::optional<std::size_t> picked;
        {
            // Row 1 is the Steam prefix, not the preselected row 0, so the result proves that the
            // click counted. The inner scope ends the timer as soon as the question has been
            // answered.
            DialogAnswer answer(1, seen);
            picked = askForPrefix(first->choices());
        }
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QString("Quorvane v1.02"));
        QCOMPARE(seen.items, QStringList({QString::fromStdString(lutris_.string() + "  (Lutris, 32-bit)"),
                                          QString::fromStdString(steam_.string() + "  (Steam, 64-bit)")}));
        QCOMPARE(seen.currentRow, 0);
        QCOMPARE(picked, std::optional<std::size_t>(1));
        // nullopt means that the pick was also stored; choosing empties choices(), which is what
        // marks the question as settled.
        QCOMPARE(first->choose(*picked), std::nullopt);
        QVERIFY(first->choices().empty());
        QCOMPARE(decision(*first),
                 decision(steam_, "Wine server not running",
                          "picked by the player among the 2 prefixes that hold the game, remembered in "
                              + QString::fromStdString(remembered().string())));
        QCOMPARE(readWholeFile(remembered()).value_or("(none)"), steam_.string() + "\n");

        // The next start uses the pick without asking.
        const std::unique_ptr<Platform> next = start();
        QVERIFY(next->choices().empty());
        QCOMPARE(decision(*next), decision(steam_, "Wine server not running",
                                           "the player's pick among the prefixes that hold the game, remembered in "
                                               + QString::fromStdString(remembered().string())));

        // Once the picked prefix no longer holds the game, the player is asked again.
        makeWinePrefix(steam_, "win64", GameInstall::None);
        // The bottle now takes the place of the Steam prefix, so there are again two candidates.
        // Had the outdated pick still been honoured, choices() would be empty.
        makeWinePrefix(bottle_, "win64", GameInstall::Installed);
        const std::vector<std::string> changed = start()->choices();
        QCOMPARE(changed.size(), size_t(2));
        QCOMPARE(changed[1], bottle_.string() + "  (Bottles, 64-bit)");
    }

    void aCancelledChoiceStartsNothingAndKeepsNothing()
    {
        Seen seen;
        std::optional<std::size_t> picked;
        {
            DialogAnswer answer(-1, seen);
            picked = askForPrefix(start()->choices());
        }
        QVERIFY(seen.shown);
        QVERIFY(!picked);
        QVERIFY(!fs::exists(remembered()));
        // Not even the settings folder may appear: asking alone must leave no trace on the disk.
        QVERIFY(!fs::exists(home_ / ".config/quorvane"));
    }

    // The dialog promises the pick for the next start: when the settings folder cannot take it, the
    // player is told, and the pick is used for this start all the same.
    void aPickThatCannotBeRememberedIsSaid()
    {
        // A plain file where the folder belongs makes every write below it fail, whatever the
        // user's permissions are.
        writeFile(home_ / ".config/quorvane", "a file, not a folder");
        std::vector<MessageBoxCall> messages;
        // The handler catches the error box that would otherwise open and wait for a click. It
        // refers to the local vector, so it is reset below before that vector goes away.
        setMessageBoxHandler([&](const MessageBoxCall& call) {
            messages.push_back(call);
            return false;
        });
        const std::unique_ptr<Platform> platform = start();
        Seen seen;
        bool picked = false;
        {
            DialogAnswer answer(1, seen);
            picked = pickPrefix(*platform);
        }
        setMessageBoxHandler({});
        QVERIFY(picked);
        QVERIFY(platform->choices().empty());
        // Only the prefix is compared here, because the reason line is not what this test is
        // about.
        QVERIFY(decision(*platform).startsWith(QString::fromStdString("Wine prefix: " + steam_.string() + " (")));
        QCOMPARE(messages.size(), size_t(1));
        QVERIFY(messages[0].errorIcon);
        QVERIFY2(messages[0].text.startsWith(
                     "Your choice is used now, but it could not be remembered for the next start:\n"),
                 qPrintable(messages[0].text));
    }

    void oneOrNoPrefixWithTheGameAsksNothing()
    {
        // With Steam emptied, Lutris is the single candidate left and is taken without a question.
        // Emptying it as well leaves none, and the choice falls back to ~/.wine although that does
        // not hold the game either.
        makeWinePrefix(steam_, "win64", GameInstall::None);
        QCOMPARE(decision(*start()),
                 decision(lutris_, "Wine server not running", "the only prefix found that holds the game (Lutris)"));

        makeWinePrefix(lutris_, "win32", GameInstall::None);
        QCOMPARE(decision(*start()),
                 decision(home_ / ".wine", "Wine server not running",
                          "no prefix found holds the game (see --list-prefixes), so Wine's default"));
        QVERIFY(!fs::exists(remembered()));
    }
};

QTEST_MAIN(PrefixDialogTest)
#include "test_prefix_dialog.moc"
