/*
 * Runs a real main window for one test at a time inside a temporary current folder. The
 * constructor sets the application names, enters the folder and installs the message box handler,
 * so start() must come afterwards, and form(), closeWindow() and grab() need a started window.
 * Message boxes are recorded and answered from the queue, and the default starter records command
 * lines read from the registry in memory.
 */
#include "gui_harness.h"

#include "game/game_start.h"
#include "slots/settings_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

GuiHarness::GuiHarness()
{
    QApplication::setApplicationName("Quorvane");
    QApplication::setApplicationDisplayName("Quorvane v1.02");
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
    setMessageBoxHandler([this](const MessageBoxCall& call) {
        messages.push_back(call);
        if (!call.question || answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    });
}

GuiHarness::~GuiHarness()
{
    // The window goes while its folder and the handler are still in place. The handler captures
    // this object, so it is removed before the members die.
    form_.reset();
    setMessageBoxHandler({});
    QDir::setCurrent(previousFolder_);
}

TForm1& GuiHarness::start()
{
    return start({registry, [this] { started.push_back(quorvane::readGameCommandLine(registry)); }});
}

TForm1& GuiHarness::start(GameAccess game)
{
    // On a second start the new window is built before the old one is destroyed.
    form_ = std::make_unique<TForm1>(std::move(game));
    form_->show();
    form_->activateWindow();
    if (!QTest::qWaitForWindowExposed(form_.get()) || !QTest::qWaitForWindowActive(form_.get()))
        qWarning("the window did not become active");
    return *form_;
}

bool GuiHarness::closeWindow()
{
    return form_->close();
}

QString GuiHarness::settingsPath() const
{
    return folder_.filePath("Quorvane.ini");
}

std::string GuiHarness::settingsText() const
{
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::string text = file.readAll().toStdString();
    // Each search resumes at the LF just kept, so CR CR LF loses one CR only.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;)
        text.erase(at, 1);
    return text;
}

QString unableToWriteSettings()
{
    return QString::fromStdString("Unable to write to " + quorvane::settingsFileName() + ".");
}

void GuiHarness::writeSettings(const std::string& text) const
{
    QFile file(settingsPath());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.data(), static_cast<qint64>(text.size()));
}

QString GuiHarness::grab(const QString& name)
{
    QString folder = qEnvironmentVariable("QUORVANE_TEST_OUTPUT");
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    form_->grab().save(path);
    return path;
}
