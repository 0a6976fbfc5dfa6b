#include "support/gateway_bytes.h"
#include "gui_harness.h"
#include "scratch_prefix.h"

#include "app/platform_access.h"
#include "app/string_grid.h"
#include "app/widgets.h"
#include "game/game_start.h"
#include "game/wine/run_game.h"
#include "game/wine/running/game_start_wine.h"
#include "game/wine/wine_platform.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/running/wine_server.h"
#include "support/scoped_env.h"
#include "support/wine_prefixes.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvane;

namespace {

// What Save writes for the default slots with row 2 selected.
const std::string defaultList = nulStrings({"1001", "02", "aus-1.gateway.example", "9", "Aus-1", "bwl.gateway.example",
                                            "9", "B.W.L", "gamers-za.gateway.example", "9", "Gamers ZA"})
                                + officialGatewaysAndEnd;

const char* const configuration = "Software\\Battle.Net\\Configuration";
const std::string gatewayKey = std::string("HKCU\\") + configuration;
const std::string legacyKey = std::string("HKLM\\") + configuration;

// When Wine does not show what the program reads, the lines around the key tell which of the two
// reads the file wrongly.
void printKeyAndNeighbours(const fs::path& file, const std::string& header)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (!lines[at].starts_with(header))
            continue;
        for (std::size_t shown = at < 8 ? 0 : at - 8; shown < std::min(lines.size(), at + 8); ++shown)
            std::fprintf(stderr, "%s:%zu: %s\n", file.filename().c_str(), shown + 1, lines[shown].c_str());
        return;
    }
    std::fprintf(stderr, "%s holds no line starting with %s\n", file.c_str(), header.c_str());
}

} // namespace

// The real window over the shared scratch prefix's registry, Run as the program makes it.
struct WindowOnWine {
    WindowOnWine()
        : registry(ScratchPrefix::shared().wine())
        , form(h.start({registry, [this] { runGameInPrefix(registry, {}); }}))
    {
    }
    std::string legacyAddress()
    {
        return registry.queryValue(RootKey::LocalMachine, configuration, "Server List").value.data;
    }

    GuiHarness h;
    WinePrefixRegistry registry;
    TForm1& form;
};

class WindowOnWineTest : public QObject {
    Q_OBJECT
private:
    ScratchPrefix& prefix() { return ScratchPrefix::shared(); }

    // The gateway value as the program reads it back.
    ValueQuery savedGateways()
    {
        return WinePrefixRegistry(prefix().wine())
            .queryValue(RootKey::CurrentUser, configuration, "Battle.net gateways");
    }

private slots:
    void init()
    {
        if (!wineAvailable())
            QSKIP("Wine is not installed");
    }

    // Save with the prefix's server down (the file) and up (through it, and still there after the
    // server wrote its registry at exit): what Wine reads is what the program wrote.
    void saveIsWhatWineReads_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("no server") << false;
        QTest::newRow("server up") << true;
    }
    void saveIsWhatWineReads()
    {
        QFETCH(bool, serverUp);
        if (serverUp)
            prefix().startServer();
        else
            prefix().stopServer();
        WindowOnWine w;
        if (serverUp)
            w.form.StringGrid1->setCell(1, 3, QString());
        w.form.StringGrid1->setRow(2);
        QTest::mouseClick(w.form.ButtonSave, Qt::LeftButton);
        QVERIFY(w.h.messages.empty());
        const std::string expected =
            serverUp
                ? nulStrings({"1001", "02", "aus-1.gateway.example", "9", "Aus-1", "bwl.gateway.example", "9", "B.W.L"})
                      + officialGatewaysAndEnd
                : defaultList;
        const std::string shown = prefix().query(gatewayKey, "Battle.net gateways");
        if (shown.empty())
            printKeyAndNeighbours(prefix().path() / "user.reg", "[Software\\\\Battle.Net");
        QCOMPARE(QString::fromStdString(shown), QString::fromStdString("REG_BINARY    " + upperHex(expected)));
        prefix().stopServer();
        const ValueQuery saved = savedGateways();
        QCOMPARE(saved.status, ValueQuery::Found);
        QCOMPARE(QByteArray::fromStdString(saved.value.data), QByteArray::fromStdString(expected));
    }

    void theLegacyAddressIsWhatWineReads()
    {
        prefix().stopServer();
        WindowOnWine w;
        QTest::mouseClick(w.form.ButtonPre108, Qt::LeftButton);
        QTest::keyClicks(w.form.FieldPre108, " legacy.gateway.example");
        QTest::mouseClick(w.form.ButtonPre108Done, Qt::LeftButton);
        QVERIFY(w.h.messages.empty());
        QCOMPARE(QString::fromStdString(prefix().query(legacyKey, "Server List", true)),
                 QString("REG_SZ     legacy.gateway.example"));

        // And a value that Wine wrote is what the editor shows.
        QCOMPARE(prefix()
                     .run({"reg", "add", legacyKey, "/v", "Server List", "/d", "written.by.wine", "/reg:32", "/f"})
                     .exitCode,
                 0);
        prefix().stopServer();
        QTest::mouseClick(w.form.ButtonPre108, Qt::LeftButton);
        QCOMPARE(w.form.FieldPre108->text(), QString("written.by.wine"));
    }

    void aLegacyAddressTheGameCannotShowIsRefused()
    {
        // Wine gives the game code page 1251 under this locale: "é" has no place in it.
        const tests::ScopedEnv russian("LC_ALL", "ru_RU.UTF-8");
        prefix().startServer();
        WindowOnWine w;
        QTest::mouseClick(w.form.ButtonPre108, Qt::LeftButton);
        const QString before = w.form.FieldPre108->text();
        w.form.FieldPre108->setText(QString::fromUtf8("café.example"));
        QTest::mouseClick(w.form.ButtonPre108Done, Qt::LeftButton);
        QCOMPARE(w.h.messages.size(), std::size_t(1));
        QVERIFY(w.h.messages[0].text.contains("cannot show"));
        QVERIFY(w.form.FieldPre108->isVisible());
        QCOMPARE(QString::fromStdString(w.legacyAddress()), before);
        // Cyrillic is what this user's game shows.
        w.form.FieldPre108->setText(QString::fromUtf8("сервер.example"));
        QTest::mouseClick(w.form.ButtonPre108Done, Qt::LeftButton);
        QCOMPARE(w.h.messages.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(w.legacyAddress()), QString::fromUtf8("сервер.example"));
        prefix().stopServer();
    }

    // Wine, or a launcher's wrapper, may print on stdout before the helper's reply. The editor
    // opened empty on such a value before, and its Save stored the empty field over it.
    void theLegacyEditorShowsAValueBehindWhatAWrapperPrints()
    {
        QTemporaryDir folder;
        const QString wrapper = folder.filePath("wine");
        {
            std::ofstream out(wrapper.toStdString());
            out << "#!/bin/sh\necho 'Application could not be started, or no application associated with the "
                   "specified file.'\nexec wine \"$@\"\n";
        }
        fs::permissions(wrapper.toStdString(), fs::perms::owner_all);
        std::string address;
        for (int i = 0; address.size() < 2006; ++i)
            address += "gateway" + std::to_string(i) + ".example;";
        address.resize(2006);
        prefix().startServer();
        const tests::ScopedEnv wine("WINE", wrapper.toLocal8Bit().constData());
        WindowOnWine w;
        QVERIFY(w.registry.createKeyAndSetValue(RootKey::LocalMachine, configuration, "Server List",
                                                {RegType::Sz, address}));
        QTest::mouseClick(w.form.ButtonPre108, Qt::LeftButton);
        QCOMPARE(w.form.FieldPre108->text(), QString::fromStdString(address));
        QTest::mouseClick(w.form.ButtonPre108Done, Qt::LeftButton);
        QVERIFY(w.h.messages.empty());
        QCOMPARE(w.legacyAddress(), address);
        prefix().stopServer();
    }

    void runStartsTheStoredProgramAndReturnsAtOnce()
    {
        const fs::path folder = prefix().path() / "drive_c" / "Program Files" / "Quorvane Probe";
        fs::create_directories(folder);
        fs::copy_file(QUORVANE_CMDLINE_PROBE, folder / "probe.exe", fs::copy_options::overwrite_existing);
        const fs::path output = folder / "probe-out.txt";
        fs::remove(output);
        const std::string line = R"(C:\Program Files\Quorvane Probe\probe.exe -window "a b" & del *)";
        QCOMPARE(prefix()
                     .run({"reg", "add", R"(HKLM\Software\Blizzard Entertainment\Starcraft)", "/v", "Program", "/d",
                           line, "/reg:32", "/f"})
                     .exitCode,
                 0);

        // With the prefix's server down Run reads the file, with it up the helper reads and starts:
        // one Wine start either way.
        for (const bool serverUp : {false, true}) {
            if (serverUp)
                prefix().startServer();
            else
                prefix().stopServer();
            fs::remove(output);
            WindowOnWine w;
            const std::size_t starts = prefix().wine().helper.starts();
            QTest::mouseClick(w.form.ButtonRun, Qt::LeftButton);
            QCOMPARE(prefix().wine().helper.starts() - starts, std::size_t(1));
            // Run returns without waiting for the game: the probe has not written its report yet,
            // or it still runs (it lingers two seconds after writing).
            QVERIFY2(!fs::exists(output) || !probeProcesses(prefix().path()).empty(), "Run waited for the program");
            QTRY_VERIFY_WITH_TIMEOUT(fs::exists(output), 30000);
            std::ifstream in(output);
            std::string seen;
            std::getline(in, seen);
            QCOMPARE(QString::fromStdString(seen),
                     QString(R"("C:\Program Files\Quorvane Probe\probe.exe" -window "a b" & del *)"));
            QVERIFY(w.h.messages.empty());
            // The probe lingers; let it go before the next run writes the same file.
            QTRY_VERIFY_WITH_TIMEOUT(probeProcesses(prefix().path()).empty(), 10000);
        }
        prefix().stopServer();
    }

    // With the game open, a Wine that refuses Run says why in the message, in its own words.
    void runWithTheGameOpenShowsWhyWineRefused()
    {
        QTemporaryDir folder;
        const QString refusing = folder.filePath("wine");
        std::ofstream(refusing.toStdString()) << "#!/bin/sh\necho 'wine: refusing for a test' >&2\nexit 3\n";
        fs::permissions(refusing.toStdString(), fs::perms::owner_all);
        prefix().startServer();
        {
            const tests::ScopedEnv wine("WINE", refusing.toLocal8Bit().constData());
            WindowOnWine w;
            QTest::mouseClick(w.form.ButtonRun, Qt::LeftButton);
            QCOMPARE(w.h.messages.size(), std::size_t(1));
            QCOMPARE(w.h.messages[0].text, QString("Failed to get data for 'Program'\nwine: refusing for a test."));
            QVERIFY(w.h.messages[0].errorIcon);
        }
        prefix().stopServer();
    }

    // Another Wine than the one that last set the prefix up would update it first: Run asks. A No
    // starts nothing; after a yes a note says what Wine does while its update outlasts the
    // deadline, and is gone once the game started.
    void runAsksBeforeAnotherWineUpdatesThePrefix()
    {
        PrefixCopy copy;
        const fs::path output = installProbe(copy.path()) / "probe-out.txt";
        fs::remove(output);
        QCOMPARE(copy.run({"reg", "add", R"(HKLM\Software\Blizzard Entertainment\Starcraft)", "/v", "Program", "/d",
                           R"(C:\Program Files\Quorvane Probe\probe.exe -asked)", "/reg:32", "/f"})
                     .exitCode,
                 0);
        copy.stopServer();
        tests::writeFile(copy.path() / ".update-timestamp", "1600000000\n");
        WinePlatform platform({copy.path(), "given", {}, std::nullopt}, copy.path().parent_path() / "settings",
                              testHelperFolders());
        platform.wine().helper.setDeadline(std::chrono::seconds(2));
        std::ostringstream notices;
        GuiHarness h;
        TForm1& form = h.start(accessTo(platform, notices));

        h.answers = {false};
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        QCOMPARE(h.messages.size(), std::size_t(1));
        QVERIFY(h.messages[0].question);
        QVERIFY2(h.messages[0].text.contains("would first update the prefix for its own version"),
                 qPrintable(h.messages[0].text));
        QVERIFY(h.messages[0].text.contains(QString::fromStdString(copy.path().string())));
        QVERIFY(!wineServerRunning(copy.path()));
        QVERIFY(!fs::exists(output));

        h.answers = {true};
        QString note;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(widget);
                    dialog && dialog->objectName() == "WaitNote" && dialog->isVisible() && note.isEmpty()
                    && dialog->labelText().contains("wineboot")) {
                    note = dialog->labelText();
                    dialog->grab().save(h.grab("wine-sets-up-the-prefix").replace(".png", "-note.png"));
                }
        });
        look.start(500);
        QTest::mouseClick(form.ButtonRun, Qt::LeftButton);
        look.stop();
        QCOMPARE(h.messages.size(), std::size_t(2));
        QVERIFY2(note.contains("wineboot"), qPrintable(note));
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(output), 60000);
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(widget->objectName() != "WaitNote");
    }
};

QTEST_MAIN(WindowOnWineTest)
#include "test_window_on_wine.moc"
