#pragma once

#include <QString>

#include <functional>

class QWidget;

// Every message box of the program goes through here, so that tests can capture and answer them.
struct MessageBoxCall {
    QString caption;
    QString text;
    bool errorIcon = false;
};
using MessageBoxHandler = std::function<void(const MessageBoxCall&)>;

// Replaces how message boxes are shown (a test captures them); an empty handler restores the
// real modal boxes.
void setMessageBoxHandler(MessageBoxHandler handler);

// The program's own messages: the text, an empty caption, OK, no icon.
void showProgramMessage(QWidget* parent, const QString& text);

// The standard error display: the application's title as caption, the message with a closing
// full stop where it needs one, an error icon and OK.
void showStandardError(QWidget* parent, const QString& message);

// The message as the standard error display shows it: a "." is added when the message is not
// empty and its last character sorts after ".".
QString withClosingFullStop(const QString& message);
