// A click that waits on another program (under Wine, our helper and Wine's own set-up) keeps the
// window alive: it repaints, takes Exit and the close box, shows what it waits for with a Cancel
// button after a moment, and drops the clicks made meanwhile.
#include "gui_harness.h"

#include "app/platform_access.h"
#include "app/widgets.h"
#include "core/exception.h"
#include "game/game_start.h"
#include "game/platform.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <sstream>
#include <thread>

using namespace quorvane;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kNote = "Wine is starting its services in the prefix /games (wineboot).";

// A platform whose Save and Run wait on another program for `wait`, telling the player as the
// Wine platform does.
class WaitingPlatform : public Platform {
public:
    std::chrono::milliseconds wait{1500};
    int games = 0;
    int saves = 0;

    std::vector<std::string> choices() const override { return {}; }
    std::optional<std::string> choose(std::size_t) override { return std::nullopt; }
    std::string help() const override { return {}; }
    std::string report() const override { return {}; }
    RegistryBackend& registry() override { return registry_; }
    void runGame(std::ostream&) override
    {
        waitOrThrow("Could not start the game in the Wine prefix /games");
        ++games;
    }
    void tidy() override {}

    void waitOrThrow(const std::string& failure)
    {
        const Clock::time_point end = Clock::now() + wait;
        bool given = true;
        while (given && Clock::now() < end) {
            given = player_.whileWaiting(kNote);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        player_.waitOver();
        if (!given)
            throw Exception(failure + "\nYou cancelled the wait for Wine");
    }

private:
    class Registry : public MemoryRegistry {
    public:
        explicit Registry(WaitingPlatform& platform)
            : platform_(platform)
        {
        }
        RegistryResult createKeyAndSetValue(RootKey root, const std::string& path, const std::string& name,
                                            const RegistryValue& value) override
        {
            platform_.waitOrThrow("Failed to set data for '" + name + "'");
            ++platform_.saves;
            return MemoryRegistry::createKeyAndSetValue(root, path, name, value);
        }

    private:
        WaitingPlatform& platform_;
    };
    Registry registry_{*this};
};

QProgressDialog* waitNote()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "WaitNote")
            return qobject_cast<QProgressDialog*>(widget);
    return nullptr;
}

// Runs `during` at each of the times after the next click begins.
void during(std::initializer_list<int> milliseconds, const std::function<void()>& action)
{
    for (int at : milliseconds)
        QTimer::singleShot(at, action);
}

} // namespace

class TestWaits : public QObject {
    Q_OBJECT
private slots:
    // Run pressed three times during one wait (by mouse, by key and from the menu), and Save
    // clicked meanwhile: one game, no Save, nothing replayed after the wait.
    void clicksDuringAWaitAreDroppedNotReplayed()
    {
        GuiHarness h;
        WaitingPlatform platform;
        std::ostringstream notices;
        TForm1& form = h.start(accessTo(platform, notices));
        during({200, 500}, [&] { QTest::mouseClick(form.ButtonRun, Qt::LeftButton); });
        during({700}, [&] { QTest::mouseClick(form.ButtonSave, Qt::LeftButton); });
        during({800}, [&] { form.Run1->trigger(); });
        during({900}, [&] {
            form.ButtonRun->setFocus();
            QTest::keyClick(form.ButtonRun, Qt::Key_Space);
        });
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        QTest::qWait(300);
        QCOMPARE(platform.games, 1);
        QCOMPARE(platform.saves, 0);
        QVERIFY(h.messages.empty());

        // The window is itself again: the next click runs.
        platform.wait = std::chrono::milliseconds(0);
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        QCOMPARE(platform.games, 2);
    }

    // After a moment a note says what the click waits for; it is gone when the click ends.
    void theNoteSaysWhatTheClickWaitsForUntilItEnds()
    {
        GuiHarness h;
        WaitingPlatform platform;
        std::ostringstream notices;
        TForm1& form = h.start(accessTo(platform, notices));
        bool shownEarly = true;
        QString text;
        bool cancelShown = false;
        during({100}, [&] { shownEarly = waitNote() && waitNote()->isVisible(); });
        during({900}, [&] {
            QProgressDialog* note = waitNote();
            if (!note)
                return;
            text = note->labelText();
            cancelShown = note->findChild<QPushButton*>() && note->findChild<QPushButton*>()->isVisible();
            h.grab("wait-note");
            QPixmap picture = note->grab();
            picture.save(QString::fromLocal8Bit(qgetenv("QUORVANE_TEST_OUTPUT")) + "/wait-note-dialog.png");
        });
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QVERIFY(!shownEarly);
        QCOMPARE(text, QString(kNote));
        QVERIFY(cancelShown);
        QVERIFY(!waitNote());
        QCOMPARE(platform.saves, 1);
    }

    // Cancel ends the wait at once; the click fails with the reason, and nothing of ours changed.
    void cancelEndsTheWait()
    {
        GuiHarness h;
        WaitingPlatform platform;
        platform.wait = std::chrono::seconds(30);
        std::ostringstream notices;
        TForm1& form = h.start(accessTo(platform, notices));
        during({800}, [&] {
            if (QProgressDialog* note = waitNote())
                QTest::mouseClick(note->findChild<QPushButton*>(), Qt::LeftButton);
        });
        const Clock::time_point start = Clock::now();
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        QVERIFY(Clock::now() - start < std::chrono::seconds(10));
        QCOMPARE(platform.games, 0);
        QCOMPARE(h.messages.size(), size_t(1));
        QCOMPARE(h.messages[0].text,
                 QString("Could not start the game in the Wine prefix /games\nYou cancelled the wait for Wine."));
        QVERIFY(!waitNote());
        QVERIFY(h.registry.find(RootKey::LocalMachine, gameInstallKey, gameCommandLineValue) == nullptr);
    }

    // The close box and Exit during a wait end the wait and close the window once the click is
    // over, storing the slots as every close does; no error keeps the leaving player.
    void theWindowClosesDuringAWait_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close box") << "close box";
        QTest::newRow("Exit button") << "Exit button";
        QTest::newRow("File, Exit") << "File, Exit";
    }
    void theWindowClosesDuringAWait()
    {
        QFETCH(QString, how);
        GuiHarness h;
        WaitingPlatform platform;
        platform.wait = std::chrono::seconds(30);
        std::ostringstream notices;
        TForm1& form = h.start(accessTo(platform, notices));
        during({300}, [&] {
            if (how == "close box")
                form.close();
            else if (how == "Exit button")
                QTest::mouseClick(form.ButtonExit, Qt::LeftButton);
            else
                form.Exit1->trigger();
        });
        const Clock::time_point start = Clock::now();
        QTest::mouseClick(form.ButtonSave, Qt::LeftButton);
        QVERIFY(Clock::now() - start < std::chrono::seconds(10));
        QVERIFY(!form.isVisible());
        QVERIFY(h.messages.empty());
        QVERIFY(QFile::exists(h.settingsPath()));
        QCOMPARE(platform.saves, 0);
    }
};

QTEST_MAIN(TestWaits)
#include "test_waits.moc"
