/*
 * Sends the program's messages, questions and errors through one function, which hands each call
 * to the installed handler or, when there is none, builds a QMessageBox and runs it modally. The
 * handler sits in one variable shared by the whole process, so a new one takes effect from the
 * next box.
 */
#include "app/message_box.h"

#include "app/native_title.h"

#include <QApplication>
#include <QMessageBox>

namespace {

MessageBoxHandler& handler()
{
    static MessageBoxHandler installed;
    return installed;
}

bool show(QWidget* parent, const MessageBoxCall& call)
{
    if (handler())
        return handler()(call);
    return makeMessageBox(parent, call)->exec() == QMessageBox::Yes;
}

} // namespace

std::unique_ptr<QMessageBox> makeMessageBox(QWidget* parent, const MessageBoxCall& call)
{
    auto box = std::make_unique<QMessageBox>(
        call.errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, call.caption, call.text,
        call.question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    if (call.question) {
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
    }
    // Asking for winId() makes the native window now, before exec(); clearing the title below
    // works on that window.
    box->winId();
    if (call.caption.isEmpty())
        clearShownTitle(*box);
    return box;
}

void setMessageBoxHandler(MessageBoxHandler newHandler)
{
    handler() = std::move(newHandler);
}

void showProgramMessage(QWidget* parent, const QString& text)
{
    show(parent, {QString(), text, false, false});
}

bool askProgramQuestion(QWidget* parent, const QString& text)
{
    return show(parent, {QString(), text, false, true});
}

void showStandardError(QWidget* parent, const QString& message)
{
    show(parent, {QApplication::applicationDisplayName(), withClosingFullStop(message), true, false});
}

QString withClosingFullStop(const QString& message)
{
    // "Disk full" gains a full stop; "Stop!" stays as it is, because '!' (0x21) sorts before '.'
    // (0x2E).
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
