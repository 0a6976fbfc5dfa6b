#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// Every message box of the program goes through here, so that tests can capture and answer them.
struct MessageBoxCall {
    QString caption;
    QString text;
    bool errorIcon = false;
    bool question = false; // Yes and No, with No the default; otherwise one OK button
};
// Shows the box and gives the answer: true for Yes; an OK box's answer does not count.
using MessageBoxHandler = std::function<bool(const MessageBoxCall&)>;

// Replaces how message boxes are shown (a test captures them); an empty handler restores the
// real modal boxes.
void setMessageBoxHandler(MessageBoxHandler handler);

// The program's own messages: the text, an empty caption, OK, no icon.
void showProgramMessage(QWidget* parent, const QString& text);

// The program's own questions: the text, an empty caption, Yes and No, no icon. True for Yes;
// No is the default, so Enter, Esc and the close box answer No.
bool askProgramQuestion(QWidget* parent, const QString& text);

// The standard error display: the application's title as caption, the message with a closing
// full stop where it needs one, an error icon and OK.
void showStandardError(QWidget* parent, const QString& message);

// The message as the standard error display shows it: a "." is added when the message is not
// empty and its last character sorts after ".".
QString withClosingFullStop(const QString& message);

// The real box for a call, its native window made, with an empty caption shown empty (Qt alone
// would show the application's name there).
std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent, const MessageBoxCall& call);
