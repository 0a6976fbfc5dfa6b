/*
 * Joins the window to the platform: the platform's questions and wait notes go to the screen, and
 * the window's run and cancel go back.
 */
#include "app/platform_access.h"

#include "app/message_box.h"

#include "app/wait_note.h"

#include <QApplication>

#include <memory>

GameAccess accessTo(quorvane::Platform& platform, std::ostream& notices)
{
    auto note = std::make_shared<WaitNote>();
    platform.setPlayerContact(
        {[](const std::string& question) {
             return askProgramQuestion(QApplication::activeWindow(), QString::fromStdString(question));
         },
         [note](const std::string& text) { return note->keepWaiting(text); }, [note] { note->over(); }});
    // Holds references to platform and notices, so both must outlive the returned access.
    return {platform.registry(), [&platform, &notices] { platform.runGame(notices); }, [note] { note->cancel(); }};
}
