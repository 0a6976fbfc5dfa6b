/*
 * Supplies the Windows side of Platform, where nothing needs choosing: the option lists are empty,
 * check hands the value back unchanged and make ignores its arguments. One Win32Registry member
 * serves both the callers of registry() and runGame, which reads the command line from it before
 * starting the program.
 */
#include "game/platform.h"

#include "game/game_start.h"
#include "game/win32/game_start_win32.h"
#include "game/win32/win32_registry.h"

namespace quorvane {

namespace {

// The platform on Windows: the machine's own registry, and WinExec.
class Win32Platform : public Platform {
public:
    std::vector<std::string> choices() const override { return {}; }
    std::optional<std::string> choose(std::size_t) override { return std::nullopt; }
    std::string help() const override { return {}; }
    std::string report() const override { return {}; }
    RegistryBackend& registry() override { return registry_; }
    void runGame(std::ostream& notices) override
    {
        const std::string commandLine = readGameCommandLine(registry_);
        // startCommandLine gives no result and throws nothing, so noticeRun is reached whether or
        // not the program started.
        startCommandLine(commandLine);
        noticeRun(commandLine, {}, {}, notices);
    }
    void tidy() override {}

private:
    Win32Registry registry_;
};

} // namespace

std::vector<PlatformOption> Platform::options()
{
    return {};
}

Platform::CheckedValue Platform::check(const std::string&, const std::string& value)
{
    return {value, {}};
}

Platform::Answer Platform::answer(const std::string&)
{
    return {};
}

std::unique_ptr<Platform> Platform::make(const PlatformArguments&, const std::filesystem::path&)
{
    return std::make_unique<Win32Platform>();
}

} // namespace quorvane
