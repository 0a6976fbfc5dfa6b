/*
 * Settles which Wine prefix to work on by trying sources in a fixed order and returning at the
 * first that answers, each with the reason in words. When several prefixes hold the game,
 * decidePrefix returns its candidates with an empty prefix; the caller then passes the player's
 * choice to pickedPrefix, which writes it to a small file that the next decidePrefix reads back.
 */
#include "app/prefix_choice.h"

#include "core/files/file_edit.h"
#include "game/wine/wine_prefix.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

QString pathText(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

std::optional<fs::path> rememberedPick()
{
    FileSnapshot file;
    if (readFile(rememberedPrefixFile(), file) != ReadStatus::Read)
        return std::nullopt;
    std::string text = std::move(file.content);
    // Takes off the one newline that rememberPick writes after the path; a further one would
    // belong to the folder's name.
    if (text.ends_with('\n'))
        text.pop_back();
    const fs::path prefix = text;
    // The folder is inspected again at each start, so a remembered prefix that has since lost the
    // game is passed over and the search goes on.
    if (text.empty() || !prefix.is_absolute() || !inspectPrefix(prefix).holdsGame)
        return std::nullopt;
    return prefix;
}

// An error text, or nothing when the pick is stored.
std::optional<QString> rememberPick(const fs::path& prefix)
{
    const fs::path file = rememberedPrefixFile();
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error)
        return QString::fromStdString(error.message());
    const std::string text = prefix.string() + "\n";
    const EditResult result = editFile(
        file, [&](std::optional<std::string_view>) { return std::optional(text); }, WritePolicy::SettingsFile);
    if (!result.ok())
        return "cannot write " + pathText(file);
    return std::nullopt;
}

QString keptBy(const FoundPrefix& prefix)
{
    return QString::fromStdString(keptByText(prefix));
}

} // namespace

fs::path rememberedPrefixFile()
{
    return settingsFolderOfDesktop() / "wine-prefix";
}

PrefixDecision decidePrefix(const CommandLineOptions& options)
{
    if (options.prefix)
        return {*options.prefix, "given with --prefix", {}};
    const LauncherHome where = LauncherHome::ofEnvironment();
    // Comes before the remembered pick, so the variable can override it for one start. Normalising
    // works on the text alone: "../games" seen from /home/u/x becomes /home/u/games.
    if (where.winePrefixVariable)
        return {fs::absolute(*where.winePrefixVariable).lexically_normal(), "given by $WINEPREFIX", {}};
    if (const std::optional<fs::path> pick = rememberedPick())
        return {*pick,
                "the player's pick among the prefixes that hold the game, remembered in "
                    + pathText(rememberedPrefixFile()),
                {}};
    std::vector<FoundPrefix> withGame;
    for (FoundPrefix& prefix : discoverPrefixes(where))
        if (prefix.holdsGame)
            withGame.push_back(std::move(prefix));
    if (withGame.size() == 1)
        return {withGame[0].path, "the only prefix found that holds the game (" + keptBy(withGame[0]) + ")", {}};
    // The empty path is what playerMustPick() tests. Braced initialisers run from left to right,
    // so size() is read before the vector is moved away.
    if (withGame.size() > 1)
        return {{},
                QString("the player picks at start among the %1 prefixes that hold the game").arg(withGame.size()),
                std::move(withGame)};
    // With no home folder known this becomes "./.wine", relative to the current folder.
    return {fs::path(where.home.empty() ? "." : where.home) / ".wine",
            "no prefix found holds the game (see --list-prefixes), so Wine's default",
            {}};
}

PrefixDecision pickedPrefix(const PrefixDecision& decision, const fs::path& picked)
{
    QString reason =
        QString("picked by the player among the %1 prefixes that hold the game").arg(decision.choices.size());
    // A failed write does not undo the pick: it holds for this run, and the reason carries the
    // error.
    if (const std::optional<QString> error = rememberPick(picked))
        reason += "; not remembered: " + *error;
    else
        reason += ", remembered in " + pathText(rememberedPrefixFile());
    return {picked, reason, {}};
}

QString prefixListing(const std::vector<FoundPrefix>& prefixes)
{
    QString listing;
    for (const FoundPrefix& prefix : prefixes) {
        // One line each, whatever the folder's name holds.
        QString path = pathText(prefix.path);
        // Control characters, tab and newline among them, would break the line or its fields: a
        // folder named "a<tab>b" is listed as "a?b".
        for (QChar& c : path)
            if (c.unicode() < 0x20)
                c = '?';
        listing += path + '\t' + keptBy(prefix) + '\t' + QString::fromStdString(bitsOf(prefix)) + '\t'
                   + (prefix.holdsGame ? "game found" : "no game") + '\n';
    }
    return listing;
}

} // namespace quorvane
