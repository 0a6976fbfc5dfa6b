#pragma once

// What the program's start and its clicks need of the platform it was built for, behind one small
// interface with one implementation per platform: win32/win32_platform.cpp (the machine's own
// registry, WinExec) and wine/wine_platform.cpp (a Wine prefix chosen at start, its registry, and
// the game started inside it).

#include "game/registry_access.h"
#include "game/registry_backend.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvane {

// A command-line option that only this platform takes.
struct PlatformOption {
    std::string name;
    std::string valueName; // empty for a switch
    std::string description;
    bool printsAndEnds = false; // prints Platform::answer(name) instead of starting
};

// The platform's options given on a command line, by name, each with its value as Platform::check
// gave it (empty for a switch).
using PlatformArguments = std::map<std::string, std::string>;

// How the platform reaches the player while the window is open: a question (true for yes); what a
// wait on another program is for, told at least every 100 ms while it lasts, so that the window
// stays alive (false when the player gives the wait up); and the end of that wait. Without them
// every question is answered no and nothing is told.
struct PlayerContact {
    std::function<bool(const std::string& question)> ask;
    std::function<bool(const std::string& note)> whileWaiting;
    std::function<void()> waitOver;
};

class Platform {
public:
    static std::vector<PlatformOption> options();

    // An option's value as the platform takes it (a folder made absolute against the current
    // folder), or why it is a mistake, for the user.
    struct CheckedValue {
        std::string value;
        std::string mistake;
    };
    static CheckedValue check(const std::string& option, const std::string& value);

    // What an option that prints and ends prints, and a note for the standard error (for an empty
    // list, that nothing was found).
    struct Answer {
        std::string text;
        std::string note;
    };
    static Answer answer(const std::string& option);

    // Decides where the game is: from the options given, the environment, and the player's earlier
    // pick, remembered in `settingsFolder`. Made while the current folder is still the one the
    // program was started in.
    static std::unique_ptr<Platform> make(const PlatformArguments& given, const std::filesystem::path& settingsFolder);

    virtual ~Platform() = default;

    // The places that hold the game when the player must pick one (choose) before the window shows;
    // empty when the choice is made. Each: the folder, who keeps it and its kind.
    virtual std::vector<std::string> choices() const = 0;
    // Uses choices()[index] and remembers it for the next start. Gives why it could not be
    // remembered, or nothing.
    virtual std::optional<std::string> choose(std::size_t index) = 0;

    // What --help says of the platform: how the place of the game is chosen, which it is now, and
    // the programs that reach it.
    virtual std::string help() const = 0;
    // The lines --verbose prints at start: the same, for the place in use.
    virtual std::string report() const = 0;

    // The registry that Save, the legacy editor and Run reach.
    virtual RegistryBackend& registry() = 0;
    // Run: reads the game's command line and starts it, telling `notices` why nothing starts when
    // the line is missing or blank or could not be handed over. Throws what ReadString throws for
    // the line, and Exception for what else the error display must show: a place that cannot hold
    // the game, and a start that our helper or Wine could not make.
    virtual void runGame(std::ostream& notices) = 0;
    // Called now and then while the window is open.
    virtual void tidy() = 0;

    void setPlayerContact(PlayerContact contact) { player_ = std::move(contact); }

protected:
    PlayerContact player_;
};

} // namespace quorvane
