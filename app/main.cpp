#include "app/command_line_options.h"
#include "app/main_window.h"
#include "app/message_box.h"
#include "app/run_notice.h"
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
    std::fputs(text.toLocal8Bit().constData(), stream);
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
    QApplication::setApplicationVersion("1.02");

    // Help, version and mistakes are answered before the toolkit starts: they need no display.
    const quorvane::CommandLineOptions options = quorvane::parseCommandLine(argumentsOf(argc, argv));
    switch (options.action) {
    case quorvane::CommandLineOptions::Action::ShowHelp:
    case quorvane::CommandLineOptions::Action::ShowVersion:
        print(stdout, options.text);
        return 0;
    case quorvane::CommandLineOptions::Action::Fail:
        print(stderr, options.text);
        return quorvane::usageErrorStatus;
    case quorvane::CommandLineOptions::Action::Run:
        break;
    }
    const auto startError = quorvane::applyStartOptions(options);
    if (startError) {
        print(stderr, "quorvane: " + *startError + "\n");
        if (!messageBoxIsSeen())
            return quorvane::startFailureStatus;
    } else if (options.verbose) {
        print(stderr, quorvane::startReport());
    }

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName("Quorvane v1.02");
    QApplication::setWindowIcon(QIcon(":/quorvane.png"));
    QGuiApplication::setDesktopFileName("org.example.quorvane");
    // No window follows: without the settings folder every store would fail.
    if (startError) {
        showStandardError(nullptr, *startError);
        return quorvane::startFailureStatus;
    }

    const auto registry = quorvane::makeSystemRegistry();
    TForm1 Form1({*registry, quorvane::starterWithNotice(
                                 [](const std::string& commandLine) { quorvane::startCommandLine(commandLine); },
                                 std::cerr)});
    Form1.show();
    app.exec();
    return 0;
}
