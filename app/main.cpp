#include "app/command_line_options.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/platform_access.h"
#include "app/prefix_dialog.h"
#include "app/version.h"
#include "game/platform.h"

#include <QApplication>
#include <QIcon>
#include <QTimer>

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

    // Help, version, the platform's answers and mistakes come before the toolkit starts: they
    // need no display.
    const quorvane::CommandLineOptions options = quorvane::parseCommandLine(argumentsOf(argc, argv));
    switch (options.action) {
    case quorvane::CommandLineOptions::Action::ShowHelp:
    case quorvane::CommandLineOptions::Action::ShowVersion:
        print(stdout, options.text);
        return 0;
    case quorvane::CommandLineOptions::Action::ShowPlatformAnswer:
        print(stdout, options.text);
        print(stderr, options.note);
        return 0;
    case quorvane::CommandLineOptions::Action::Fail:
        print(stderr, options.text);
        return quorvane::usageErrorStatus;
    case quorvane::CommandLineOptions::Action::Run:
        break;
    }
    // Decided while the current folder is still the one we were started in: a relative
    // $WINEPREFIX keeps its meaning.
    const std::unique_ptr<quorvane::Platform> platform =
        quorvane::Platform::make(options.platform, quorvane::settingsFolderOfDesktop());
    const auto startError = quorvane::applyStartOptions(options);
    if (startError) {
        print(stderr, "quorvane: " + *startError + "\n");
        if (!messageBoxIsSeen())
            return quorvane::startFailureStatus;
    }
    if (!startError && options.verbose && platform->choices().empty())
        print(stderr, quorvane::startReport(*platform));

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString("Quorvane v") + quorvane::programVersion);
    QApplication::setWindowIcon(QIcon(":/quorvane.png"));
    QGuiApplication::setDesktopFileName("org.example.quorvane");
    // No window follows: without the settings folder every store would fail.
    if (startError) {
        showStandardError(nullptr, *startError);
        return quorvane::startFailureStatus;
    }
    // Several places hold the game: the player picks one before the window shows.
    if (!platform->choices().empty()) {
        if (!pickPrefix(*platform))
            return 0;
        if (options.verbose)
            print(stderr, quorvane::startReport(*platform));
    }

    TForm1 Form1(accessTo(*platform, std::cerr));
    // The helper kept for the next click ends by itself 5 s after the last one; reaping it soon
    // after keeps it from staying a zombie of ours until the next click.
    QTimer tidy;
    QObject::connect(&tidy, &QTimer::timeout, [&] { platform->tidy(); });
    tidy.start(std::chrono::seconds(5));
    Form1.show();
    app.exec();
    return 0;
}
