// The floor of Quorvane.exe's start: the same static Qt and flags, an empty main window shown,
// nothing else (bench/exe_start.sh starts both under Wine and compares the times).
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Quorvane bare window");
    window.show();
    return app.exec();
}
