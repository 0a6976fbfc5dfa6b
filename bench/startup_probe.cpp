// One start of a program, for bench_startup.cpp: "quorvane" decides the prefix from the
// environment as quorvane does (Platform::make with the arguments that follow) and shows the real
// window; "bare" shows a window with the same controls and no logic. Both on the platform that
// QT_QPA_PLATFORM names, and both end once the window is shown and its first events are handled.

#include "app/help_texts.h"
#include "app/main_window.h"
#include "app/platform_access.h"
#include "game/platform.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The same controls as TForm1, at the same places, with the same texts and font; nothing bound.
void showBareWindow(QMainWindow& window)
{
    auto* client = new QWidget(&window);
    client->setFixedSize(481, 343);
    QFont font;
    font.setFamilies({"Microsoft Sans Serif", "MS Sans Serif", "Liberation Sans Narrow", "DejaVu Sans Condensed"});
    // A size in pixels keeps the text in step with the fixed pixel rectangles below, whatever the
    // screen's resolution.
    font.setPixelSize(12);
    client->setFont(font);
    window.setCentralWidget(client);
    // These helpers give each control a parent, which owns and deletes it, and place it relative
    // to that parent.
    const auto label = [](QWidget* parent, const QString& text, QRect at, bool wrapped = false) {
        auto* l = new QLabel(text, parent);
        l->setGeometry(at);
        l->setWordWrap(wrapped);
        return l;
    };
    const auto button = [](QWidget* parent, const QString& text, QRect at) {
        (new QPushButton(text, parent))->setGeometry(at);
    };
    const auto edit = [](QWidget* parent, QRect at) { (new QLineEdit(parent))->setGeometry(at); };
    // From x = -6 with a width of 3 this label ends left of the visible area: it costs a widget
    // but shows nothing.
    label(client, QString(), {-6, 1, 3, 13});
    label(client, QString(), {1, 1, 131, 113})->setPixmap(QPixmap(":/logo.bmp"));
    label(client, QString(help_texts::credit), {153, 64, 70, 26}, true);
    label(client, "Quorvane ", {144, -8, 279, 57});
    label(client, "v1", {392, 24, 70, 27});
    // Eight texts share one rectangle, as pages of which only the two "ab" texts start visible.
    // The hidden ones are still created, so their cost is part of the measured start.
    for (const QString& text :
         {help_texts::inst1a(), help_texts::ab1(), help_texts::inst3a(), help_texts::inst1b(), help_texts::ab2(),
          help_texts::inst3b(), help_texts::dbInst1a(), help_texts::dbInst1b()})
        label(client, text, {342, 128, 138, 91}, true)
            ->setVisible(text == help_texts::ab1() || text == help_texts::ab2());
    label(client, "Enter Server IP", {352, 328, 72, 13})->hide();
    // 344 + 137 = 481, so the field ends exactly at the right edge of the client area.
    edit(client, {344, 304, 137, 21});
    button(client, "Save", {435, 326, 45, 16});
    button(client, "SC 1.00 - 1.07 Users", {357, 312, 110, 25});
    button(client, "Run", {5, 213, 78, 50});
    button(client, "Save", {5, 147, 78, 50});
    button(client, "Exit", {5, 276, 78, 50});
    (new QGroupBox("Custom Gateways ", client))->setGeometry(90, 121, 135, 24);
    auto* grid = new QTableWidget(10, 2, client);
    grid->setGeometry(90, 136, 250, 145);
    grid->horizontalHeader()->setFixedHeight(20);
    grid->verticalHeader()->setFixedWidth(11);
    // The minimum is lowered before the row height is set, so that a larger minimum from the style
    // cannot stand in the way of 20 pixels. Ten such rows need 200 pixels and the table is 145
    // high, so it scrolls.
    grid->verticalHeader()->setMinimumSectionSize(1);
    grid->verticalHeader()->setDefaultSectionSize(20);
    // Controls on this panel use its own coordinates: the combo box at (3, 31) appears at (93,
    // 316) in the client area.
    auto* slotPanel = new QFrame(client);
    slotPanel->setGeometry(90, 285, 250, 55);
    label(slotPanel, "'Add' From Dbase To Selected 'Custom Gateway'.", {10, 2, 234, 13});
    label(slotPanel, "'Remove' sets selected 'Custom Gateway' to nil.", {14, 15, 224, 13});
    (new QComboBox(slotPanel))->setGeometry(3, 31, 134, 21);
    button(slotPanel, "Add", {143, 32, 50, 20});
    button(slotPanel, "Remove", {197, 31, 50, 21});
    auto* database = new QFrame(client);
    database->setGeometry(238, 48, 235, 73);
    label(database, "Enter or Delete servers from the Database", {15, 5, 198, 13});
    label(database, "Name", {5, 23, 28, 13});
    label(database, "Server IP", {5, 45, 44, 13});
    edit(database, {60, 20, 125, 21});
    edit(database, {60, 42, 125, 21});
    button(database, "Enter", {190, 20, 40, 19});
    button(database, "Delete", {190, 42, 40, 21});
    // The menu entries are added without a handler, so choosing one does nothing.
    QMenu* file = window.menuBar()->addMenu("&File");
    for (const char* item : {"&Save", "&Run", "&Exit"})
        file->addAction(item);
    QMenu* help = window.menuBar()->addMenu("&Help");
    for (const char* item :
         {"&1.08 Gateway Modification", "&Pre - sc1.08 Modification", "&Database Instructions", "&About"})
        help->addAction(item);
    window.show();
}

} // namespace

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage, which keeps it apart from the 0 and 3 given at the end.
    if (argc < 2 || (std::strcmp(argv[1], "bare") != 0 && std::strcmp(argv[1], "quorvane") != 0)) {
        std::cerr << "usage: startup_probe bare | quorvane <settings folder> [--prefix <folder>]\n";
        return 2;
    }
    if (std::strcmp(argv[1], "bare") == 0) {
        QApplication app(argc, argv);
        QMainWindow window;
        showBareWindow(window);
        // Handles the events that are pending and returns, where exec() would stay until the
        // window is closed.
        QCoreApplication::processEvents();
        return 0;
    }
    quorvane::PlatformArguments given;
    // argv[4] is read only when five arguments exist, counting the program name: "startup_probe
    // quorvane folder --prefix p" gives exactly five.
    if (argc >= 5 && std::strcmp(argv[3], "--prefix") == 0)
        given["prefix"] = argv[4];
    // Made before QApplication, so choosing the prefix happens ahead of Qt's start. As it is
    // declared before the window, it is also destroyed after it.
    const std::unique_ptr<quorvane::Platform> platform = quorvane::Platform::make(given, argv[2]);
    QApplication app(argc, argv);
    // Several prefixes hold the game: the chooser would show first; the window is measured all the same.
    std::ostringstream notices;
    TForm1 window(accessTo(*platform, notices));
    window.show();
    QCoreApplication::processEvents();
    // Status 3 tells the caller that the platform left a choice of prefixes open, so this start is
    // one in which the chooser would have come first.
    return platform->choices().empty() ? 0 : 3;
}
