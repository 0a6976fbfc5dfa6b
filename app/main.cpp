#include "app/command_line_options.h"
#include "app/main_window.h"
#include "app/message_box.h"
#ifndef _WIN32
#include "app/prefix_dialog.h"
#include "game/wine/helper/wine_helper.h"
#include "game/wine/wine_prefix.h"

#include <QTimer>
#endif
#include "app/run_notice.h"
#include "app/version.h"
#include "game/launcher.h"
#include "game/system_registry.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <iostream>

namespace {

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void print(std::FILE* stream, const QString& text)
{
    // A terminal that is gone is no reason to stop.
    (void)std::fputs(text.toLocal8Bit().constData(), stream);
}

// Whether a message box would be seen: on Windows always; elsewhere in an X or Wayland session,
// unless the toolkit is told to draw nowhere (offscreen, minimal), where a modal box would wait
// unseen. Started from the menu, nobody reads the standard error.
bool messageBoxIsSeen()
{
#ifdef _WIN32
    return true;
#else
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
#endif
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setApplicationName("Quorvane");
    QApplication::setApplicationVersion(quorvane::programVersion);

    // Help, version, the list of prefixes and mistakes are answered before the toolkit starts: they
    // need no display.
    const quorvane::CommandLineOptions options = quorvane::parseCommandLine(argumentsOf(argc, argv));
    switch (options.action) {
    case quorvane::CommandLineOptions::Action::ShowHelp:
    case quorvane::CommandLineOptions::Action::ShowVersion:
        print(stdout, options.text);
        return 0;
    case quorvane::CommandLineOptions::Action::ListPrefixes:
        print(stdout, options.text);
        if (options.text.isEmpty())
            print(stderr, "quorvane: no Wine prefix found.\n");
        return 0;
    case quorvane::CommandLineOptions::Action::Fail:
        print(stderr, options.text);
        return quorvane::usageErrorStatus;
    case quorvane::CommandLineOptions::Action::Run:
        break;
    }
#ifndef _WIN32
    // Decided while the current folder is still the one we were started in: a relative
    // $WINEPREFIX keeps its meaning.
    quorvane::PrefixDecision prefix = quorvane::decidePrefix(options);
    const auto usePrefix = [&] {
        quorvane::setWinePrefix(prefix.prefix);
        if (options.verbose)
            print(stderr, quorvane::startReport(prefix.reason));
    };
#endif
    const auto startError = quorvane::applyStartOptions(options);
    if (startError) {
        print(stderr, "quorvane: " + *startError + "\n");
        if (!messageBoxIsSeen())
            return quorvane::startFailureStatus;
    }
#ifndef _WIN32
    if (!startError && !prefix.playerMustPick())
        usePrefix();
#else
    if (!startError && options.verbose)
        print(stderr, quorvane::startReport());
#endif

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString("Quorvane v") + quorvane::programVersion);
    QApplication::setWindowIcon(QIcon(":/quorvane.png"));
    QGuiApplication::setDesktopFileName("org.example.quorvane");
    // No window follows: without the settings folder every store would fail.
    if (startError) {
        showStandardError(nullptr, *startError);
        return quorvane::startFailureStatus;
    }
#ifndef _WIN32
    // Several prefixes hold the game: the player picks one before the window shows.
    if (prefix.playerMustPick()) {
        const auto picked = withPlayersPick(prefix);
        if (!picked)
            return 0;
        prefix = *picked;
        usePrefix();
    }
#endif

    const auto registry = quorvane::makeSystemRegistry();
    GameAccess game{
        *registry,
        quorvane::starterWithNotice(
            [](const std::string& commandLine) { return quorvane::startCommandLine(commandLine); }, std::cerr)};
#ifndef _WIN32
    game.readAndStartProgram = quorvane::readAndStartWithNotice(std::cerr);
#endif
    TForm1 Form1(std::move(game));
#ifndef _WIN32
    // The helper kept for the next click ends by itself 5 s after the last one; reaping it soon
    // after keeps it from staying a zombie of ours until the next click.
    QTimer reaper;
    QObject::connect(&reaper, &QTimer::timeout, [] { quorvane::reapEndedHelpers(); });
    reaper.start(std::chrono::seconds(5));
#endif
    Form1.show();
    app.exec();
    return 0;
}
