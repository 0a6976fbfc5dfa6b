#include "app/platform_access.h"

#include "app/message_box.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>

#include <memory>

namespace {

// A note over the window while a click waits on another program's long work, kept painted
// although the click has not returned; gone when the click ends.
class WaitNote {
public:
    void tell(const std::string& note)
    {
        if (!dialog_) {
            dialog_ = new QProgressDialog(QApplication::activeWindow());
            dialog_->setObjectName("WaitNote");
            auto* label = new QLabel(dialog_);
            label->setWordWrap(true);
            label->setMinimumWidth(420);
            dialog_->setLabel(label);
            dialog_->setCancelButton(nullptr);
            dialog_->setRange(0, 0);
            dialog_->setWindowModality(Qt::WindowModal);
            dialog_->setMinimumDuration(0);
        }
        dialog_->setLabelText(QString::fromStdString(note));
        dialog_->show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    void close() { delete dialog_; }

private:
    QPointer<QProgressDialog> dialog_;
};

} // namespace

GameAccess accessTo(quorvane::Platform& platform, std::ostream& notices)
{
    auto note = std::make_shared<WaitNote>();
    platform.setPlayerContact({[](const std::string& question) {
                                   return askProgramQuestion(QApplication::activeWindow(),
                                                             QString::fromStdString(question));
                               },
                               [note](const std::string& text) { note->tell(text); }});
    return {platform.registry(), [&platform, &notices, note](const quorvane::TRegistry::CommandLineRead& commandLine) {
                const auto closeNote = qScopeGuard([&] { note->close(); });
                platform.startGame(commandLine, notices);
            }};
}
