#include "app/main_window.h"
#include "game/launcher.h"
#include "game/system_registry.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvane");
    QApplication::setApplicationDisplayName("Quorvane v1.02");
    QApplication::setWindowIcon(QIcon(":/quorvane.png"));

    const auto registry = quorvane::makeSystemRegistry();
    TForm1 Form1({*registry, [](const std::string& commandLine) { quorvane::startCommandLine(commandLine); }});
    Form1.show();
    app.exec();
    return 0;
}
