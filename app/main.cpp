#include "app/command_line_options.h"
#include "app/main_window.h"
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
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setApplicationName("Quorvane");
    QApplication::setApplicationVersion(quorvane::programVersion);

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
    if (const auto error = quorvane::applyStartOptions(options)) {
        print(stderr, "quorvane: " + *error + "\n");
        return quorvane::startFailureStatus;
    }
    if (options.verbose)
        print(stderr, quorvane::startReport());

    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QString("Quorvane v") + quorvane::programVersion);
    QApplication::setWindowIcon(QIcon(":/quorvane.png"));
    QGuiApplication::setDesktopFileName("org.example.quorvane");

    const auto registry = quorvane::makeSystemRegistry();
    TForm1 Form1({*registry, quorvane::starterWithNotice(
                                 [](const std::string& commandLine) { quorvane::startCommandLine(commandLine); },
                                 std::cerr)});
    Form1.show();
    app.exec();
    return 0;
}
