#include "app/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace {

MessageBoxHandler& handler()
{
    static MessageBoxHandler installed;
    return installed;
}

void show(QWidget* parent, const MessageBoxCall& call)
{
    if (handler()) {
        handler()(call);
        return;
    }
    QMessageBox box(call.errorIcon ? QMessageBox::Critical : QMessageBox::NoIcon, call.caption, call.text,
                    QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void setMessageBoxHandler(MessageBoxHandler newHandler)
{
    handler() = std::move(newHandler);
}

void showProgramMessage(QWidget* parent, const QString& text)
{
    show(parent, {QString(), text, false});
}

void showStandardError(QWidget* parent, const QString& message)
{
    show(parent, {QApplication::applicationDisplayName(), withClosingFullStop(message), true});
}

QString withClosingFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
