#pragma once

#include "app/main_window.h"
#include "app/message_box.h"
#include "support/memory_registry.h"

#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <string>
#include <vector>

// The refusal of a settings file that cannot be written, as the platform names the file.
QString unableToWriteSettings();

// What a window test needs around the real TForm1: its own current folder (the settings file is
// ./Quorvane.ini there), a registry in memory, captured message boxes and a recording starter.
class GuiHarness {
public:
    GuiHarness();
    ~GuiHarness();

    // Creates the window (which loads the slots) and shows it, as the program does; by default
    // over the registry in memory and the recording starter.
    TForm1& start();
    TForm1& start(GameAccess game);
    // Closes the window the way the close box does; true when it closed.
    bool closeWindow();
    TForm1& form() { return *form_; }

    QString settingsPath() const;
    // The file's text with each CR LF read as LF: a file the program makes takes CR LF on Windows.
    std::string settingsText() const;
    void writeSettings(const std::string& text) const;

    // Grabs the window to <QUORVANE_TEST_OUTPUT or the temp folder>/<name>.png; gives the path.
    QString grab(const QString& name);

    quorvane::MemoryRegistry registry;
    std::vector<MessageBoxCall> messages;
    // Answers to the questions, in turn; once used up, every question is answered No.
    std::deque<bool> answers;
    std::vector<std::string> started;

private:
    QTemporaryDir folder_;
    QString previousFolder_;
    std::unique_ptr<TForm1> form_;
};
