/*
 * Supports a wait that its caller runs as a loop: each keepWaiting call handles pending events and
 * tells whether to go on, and over() resets everything for the next wait.
 */
#include "app/wait_note.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>

namespace {

// A wait shorter than this shows nothing but the busy pointer.
constexpr qint64 kMomentMs = 400;

} // namespace

WaitNote::~WaitNote()
{
    delete dialog_;
}

bool WaitNote::keepWaiting(const std::string& note)
{
    if (!since_.isValid())
        since_.start();
    // After a cancel no new note is made, even if the caller keeps asking.
    if (!dialog_ && !cancelled_ && since_.elapsed() >= kMomentMs) {
        dialog_ = new QProgressDialog(QApplication::activeWindow());
        dialog_->setObjectName("WaitNote");
        dialog_->setWindowTitle(" ");
        auto* label = new QLabel(dialog_);
        label->setWordWrap(true);
        label->setMinimumWidth(420);
        dialog_->setLabel(label);
        dialog_->setRange(0, 0);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [this] { cancel(); });
        dialog_->show();
    }
    if (dialog_ && dialog_->labelText() != QString::fromStdString(note))
        dialog_->setLabelText(QString::fromStdString(note));
    // A click on Cancel arrives during this call, so cancelled_ is read after it.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    return !cancelled_;
}

void WaitNote::cancel()
{
    if (since_.isValid())
        cancelled_ = true;
}

void WaitNote::over()
{
    // The QPointer becomes null with the deletion, so the next wait can make its own note.
    delete dialog_;
    since_.invalidate();
    cancelled_ = false;
}
