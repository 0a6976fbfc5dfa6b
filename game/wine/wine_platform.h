#pragma once

#include "game/platform.h"
#include "game/wine/prefixes/prefix_choice.h"
#include "game/wine/running/wine_context.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "game/wine/running/wine_context.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace quorvane {

// The platform on Linux: the game runs under Wine, and the program works on the registry of the
// Wine prefix decided at start (prefix_choice.h), reaching it through its files or, while its
// server runs, through our helper (wine_prefix_registry.h), which also starts the game there.
class WinePlatform : public Platform {
public:
    WinePlatform(PrefixDecision decision, std::filesystem::path settingsFolder,
                 std::vector<std::filesystem::path> helperFolders = defaultHelperFolders());

    std::vector<std::string> choices() const override;
    std::optional<std::string> choose(std::size_t index) override;
    std::string help() const override;
    std::string report() const override;
    RegistryBackend& registry() override;
    void runGame(std::ostream& notices) override;
    void tidy() override;

    // The prefix's context, made at the first use once the prefix is decided.
    WineContext& wine();

private:
    std::string prefixReport(const std::string& label) const;
    WinePrefix prefixOfDecision() const;

    // Mutable: the Wine its launcher records may be looked up only when a report asks for it.
    mutable PrefixDecision decision_;
    std::filesystem::path settingsFolder_;
    std::vector<std::filesystem::path> helperFolders_;
    std::unique_ptr<WineContext> wine_;
    std::unique_ptr<WinePrefixRegistry> registry_;
};

} // namespace quorvane
