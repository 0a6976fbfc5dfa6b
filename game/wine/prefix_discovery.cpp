#include "game/wine/prefix_discovery.h"

#include "core/files/file_stamp.h"
#include "core/text/utf8.h"
#include "game/wine/regfile/wine_registry_scan.h"
#include "game/wine/steam_vdf.h"
#include "game/wine/wine_prefix.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

namespace quorvane {

namespace fs = std::filesystem;

PrefixContents inspectPrefix(const fs::path& prefix)
{
    PrefixContents contents;
    if (!isWinePrefix(prefix))
        return contents;
    contents.isPrefix = true;
    FileSnapshot system;
    if (readFile(prefix / "system.reg", system) != ReadStatus::Read)
        return contents;
    const std::optional<std::string> arch = winereg::registryArch(system.content);
    if (!arch)
        return contents;
    contents.arch = arch->empty() ? "win32" : *arch;
    const char* installKey = contents.arch == "win64" ? R"(Software\Wow6432Node\Blizzard Entertainment\Starcraft)"
                                                      : R"(Software\Blizzard Entertainment\Starcraft)";
    contents.holdsGame = winereg::findValue(system.content, winereg::foldedPath(installKey), "Program").has_value();
    return contents;
}

std::string bitsOf(const FoundPrefix& prefix)
{
    return prefix.arch == "win64" ? "64-bit" : prefix.arch == "win32" ? "32-bit" : "unknown";
}

std::string keptByText(const FoundPrefix& prefix)
{
    std::string text;
    for (const std::string& name : prefix.keptBy)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

LauncherHome LauncherHome::ofEnvironment()
{
    const auto variable = [](const char* name) -> std::optional<fs::path> {
        const char* value = std::getenv(name);
        if (!value || !*value)
            return std::nullopt;
        return fs::path(value);
    };
    const auto absolute = [](std::optional<fs::path> path) {
        // The XDG base directory rules ignore a relative value.
        return path && path->is_absolute() ? path : std::nullopt;
    };
    LauncherHome where;
    where.home = variable("HOME").value_or(fs::path());
    where.winePrefixVariable = variable("WINEPREFIX");
    where.configHome = absolute(variable("XDG_CONFIG_HOME"));
    where.dataHome = absolute(variable("XDG_DATA_HOME"));
    return where;
}

namespace launcher_files {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0; // without "\r\n" or "\n"
    std::size_t next = 0;
};

TextLine lineFrom(std::string_view text, std::size_t begin)
{
    std::size_t newline = text.find('\n', begin);
    const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    if (end > begin && text[end - 1] == '\r')
        --end;
    return {begin, end, next};
}

std::size_t indentOf(std::string_view text, const TextLine& line)
{
    std::size_t at = line.begin;
    while (at < line.end && text[at] == ' ')
        ++at;
    return at - line.begin;
}

// Blank, or nothing but a comment.
bool isEmptyYamlLine(std::string_view text, const TextLine& line)
{
    std::size_t at = line.begin;
    while (at < line.end && isBlank(text[at]))
        ++at;
    return at == line.end || text[at] == '#';
}

std::optional<char32_t> hexNumber(std::string_view text, std::size_t at, std::size_t digits)
{
    if (at + digits > text.size())
        return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// A quoted YAML scalar from its opening quote, over as many lines as it takes: escapes (double
// quotes) or doubled quotes (single quotes) decoded, line breaks folded as YAML folds them.
// Gives the text and the position after the closing quote.
std::optional<std::pair<std::string, std::size_t>> quotedScalar(std::string_view text, std::size_t at)
{
    const char quote = text[at];
    std::string out;
    std::size_t kept = 0; // what an escape made is never trimmed as trailing white space
    for (std::size_t i = at + 1; i < text.size();) {
        const char c = text[i];
        if (c == quote) {
            if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
                out += '\'';
                kept = out.size();
                i += 2;
                continue;
            }
            return std::pair{out, i + 1};
        }
        if (c == '\r' || c == '\n') {
            while (out.size() > kept && isBlank(out.back()))
                out.pop_back();
            std::size_t breaks = 0;
            while (i < text.size() && (text[i] == '\r' || text[i] == '\n' || isBlank(text[i]))) {
                breaks += text[i] == '\n';
                ++i;
            }
            out += breaks > 1 ? std::string(breaks - 1, '\n') : std::string(" ");
            kept = out.size();
            continue;
        }
        if (quote == '"' && c == '\\') {
            if (i + 1 >= text.size())
                return std::nullopt;
            const char e = text[i + 1];
            i += 2;
            if (e == '\r' || e == '\n') { // an escaped line break joins the lines
                while (i < text.size() && (text[i] == '\r' || text[i] == '\n' || isBlank(text[i])))
                    ++i;
                continue;
            }
            std::optional<char32_t> code;
            std::size_t digits = 0;
            switch (e) {
            case '0':
                code = 0;
                break;
            case 'a':
                code = 7;
                break;
            case 'b':
                code = 8;
                break;
            case 't':
            case '\t':
                code = 9;
                break;
            case 'n':
                code = 10;
                break;
            case 'v':
                code = 11;
                break;
            case 'f':
                code = 12;
                break;
            case 'r':
                code = 13;
                break;
            case 'e':
                code = 27;
                break;
            case ' ':
            case '"':
            case '/':
            case '\\':
                code = static_cast<unsigned char>(e);
                break;
            case 'N':
                code = 0x85;
                break;
            case '_':
                code = 0xA0;
                break;
            case 'L':
                code = 0x2028;
                break;
            case 'P':
                code = 0x2029;
                break;
            case 'x':
                digits = 2;
                break;
            case 'u':
                digits = 4;
                break;
            case 'U':
                digits = 8;
                break;
            default:
                return std::nullopt;
            }
            if (digits) {
                code = hexNumber(text, i, digits);
                i += digits;
            }
            if (!code || *code > 0x10FFFF)
                return std::nullopt;
            appendUtf8(out, *code);
            kept = out.size();
            continue;
        }
        out += c;
        ++i;
    }
    return std::nullopt; // never closed
}

// The key of a block mapping entry ("key: value") that starts at `at`, and where its value
// starts; nothing for any other line.
std::optional<std::pair<std::string, std::size_t>> mappingKey(std::string_view text, std::size_t at, std::size_t end)
{
    std::string key;
    std::size_t colon = 0;
    if (text[at] == '"' || text[at] == '\'') {
        const auto quoted = quotedScalar(text.substr(0, end), at);
        if (!quoted)
            return std::nullopt;
        key = quoted->first;
        colon = quoted->second;
        while (colon < end && isBlank(text[colon]))
            ++colon;
        if (colon >= end || text[colon] != ':')
            return std::nullopt;
    } else {
        if (std::string_view("#-?[]{}&*!|>%@`").find(text[at]) != std::string_view::npos)
            return std::nullopt;
        for (colon = at; colon < end; ++colon)
            if (text[colon] == ':' && (colon + 1 == end || isBlank(text[colon + 1])))
                break;
        if (colon >= end)
            return std::nullopt;
        std::size_t keyEnd = colon;
        while (keyEnd > at && isBlank(text[keyEnd - 1]))
            --keyEnd;
        key = std::string(text.substr(at, keyEnd - at));
    }
    if (colon + 1 < end && !isBlank(text[colon + 1]))
        return std::nullopt;
    return std::pair{key, colon + 1};
}

// The scalar value that starts at `at` (on the line of its key, or on the lines after it that
// are indented deeper than the key at `keyIndent`); nothing for an empty value, a nested
// collection, an alias or a block scalar.
std::optional<std::string> scalarValue(std::string_view text, std::size_t at, std::size_t keyIndent)
{
    TextLine line = lineFrom(text, at);
    while (at < line.end && isBlank(text[at]))
        ++at;
    if (at == line.end || text[at] == '#') {
        // The value may begin on a later line, indented deeper than the key.
        for (line = lineFrom(text, line.next); line.begin < text.size() && isEmptyYamlLine(text, line);)
            line = lineFrom(text, line.next);
        if (line.begin >= text.size() || indentOf(text, line) <= keyIndent)
            return std::nullopt;
        at = line.begin + indentOf(text, line);
        if (mappingKey(text, at, line.end))
            return std::nullopt;
    }
    if (text[at] == '!') { // a tag such as !!str
        while (at < line.end && !isBlank(text[at]))
            ++at;
        while (at < line.end && isBlank(text[at]))
            ++at;
        if (at == line.end)
            return std::nullopt;
    }
    if (text[at] == '"' || text[at] == '\'') {
        const auto quoted = quotedScalar(text, at);
        return quoted ? std::optional(quoted->first) : std::nullopt;
    }
    if (std::string_view("-?[]{}&*|>%@`").find(text[at]) != std::string_view::npos)
        return std::nullopt;
    // A plain scalar: up to a comment, continued on deeper indented lines.
    const auto plainPart = [&](std::size_t from, std::size_t end) {
        std::size_t stop = from;
        while (stop < end && !(text[stop] == '#' && stop > from && isBlank(text[stop - 1])))
            ++stop;
        while (stop > from && isBlank(text[stop - 1]))
            --stop;
        return std::pair{text.substr(from, stop - from), stop < end && text[stop] == '#'};
    };
    auto [first, commented] = plainPart(at, line.end);
    std::string value(first);
    std::size_t emptyLines = 0;
    for (TextLine next = lineFrom(text, line.next); !commented && next.begin < text.size();
         next = lineFrom(text, next.next)) {
        std::size_t from = next.begin;
        while (from < next.end && isBlank(text[from]))
            ++from;
        if (from == next.end) {
            ++emptyLines;
            continue;
        }
        if (text[from] == '#' || indentOf(text, next) <= keyIndent)
            break;
        const auto [part, endsInComment] = plainPart(from, next.end);
        value += emptyLines ? std::string(emptyLines, '\n') : std::string(" ");
        value += part;
        emptyLines = 0;
        commented = endsInComment;
    }
    if (value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL")
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> lutrisGamePrefix(std::string_view yaml)
{
    std::size_t pos = yaml.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    bool inGame = false;
    std::size_t entryIndent = 0; // of the entries of the "game" mapping; 0 until the first is met
    for (TextLine line = lineFrom(yaml, pos); line.begin < yaml.size(); line = lineFrom(yaml, line.next)) {
        if (isEmptyYamlLine(yaml, line))
            continue;
        const std::size_t indent = indentOf(yaml, line);
        const std::size_t at = line.begin + indent;
        if (yaml[at] == '\t')
            continue;
        if (indent == 0) {
            const std::string_view start = yaml.substr(at, line.end - at);
            if (start.starts_with("---") || start.starts_with("...")) {
                inGame = false;
                continue;
            }
            const auto key = mappingKey(yaml, at, line.end);
            inGame = false;
            entryIndent = 0;
            if (key && key->first == "game") {
                std::size_t value = key->second;
                while (value < line.end && isBlank(yaml[value]))
                    ++value;
                inGame = value == line.end || yaml[value] == '#';
            }
            continue;
        }
        if (!inGame)
            continue;
        if (entryIndent == 0)
            entryIndent = indent;
        if (indent != entryIndent)
            continue; // nested deeper, or a value continued
        const auto key = mappingKey(yaml, at, line.end);
        if (key && key->first == "prefix")
            return scalarValue(yaml, key->second, indent);
    }
    return std::nullopt;
}

std::vector<std::string> jsonStringsNamed(std::string_view json, std::string_view key)
{
    std::vector<std::string> found;
    std::optional<std::string> member; // the member whose value comes next
    for (std::size_t i = 0; i < json.size();) {
        const char c = json[i];
        if (c != '"') {
            if (c == ':' || static_cast<unsigned char>(c) <= ' ') {
                ++i;
                continue;
            }
            member.reset(); // a number, a literal, an object or an array: no string value
            ++i;
            continue;
        }
        std::string text;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\') {
                text += json[i];
                continue;
            }
            if (++i >= json.size())
                return found;
            const char e = json[i];
            switch (e) {
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u': {
                std::optional<char32_t> code = hexNumber(json, i + 1, 4);
                if (!code)
                    return found;
                i += 4;
                if (*code >= 0xD800 && *code < 0xDC00 && json.substr(i + 1, 2) == "\\u") {
                    const std::optional<char32_t> low = hexNumber(json, i + 3, 4);
                    if (low && *low >= 0xDC00 && *low < 0xE000) {
                        code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                        i += 6;
                    }
                }
                appendUtf8(text, *code);
                break;
            }
            default:
                text += e;
                break; // \" \\ \/
            }
        }
        if (i >= json.size())
            return found; // cut short
        ++i;
        std::size_t after = i;
        while (after < json.size() && static_cast<unsigned char>(json[after]) <= ' ')
            ++after;
        if (after < json.size() && json[after] == ':') {
            member = std::move(text);
            i = after + 1;
        } else {
            if (member && *member == key)
                found.push_back(std::move(text));
            member.reset();
        }
    }
    return found;
}

} // namespace launcher_files

namespace {

// A configuration file of a launcher; nothing when it is missing, unreadable or too big to be one.
std::optional<std::string> readConfiguration(const fs::path& path)
{
    constexpr std::uintmax_t kLargest = 16 << 20;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kLargest)
        return std::nullopt;
    FileSnapshot file;
    if (readFile(path, file) != ReadStatus::Read)
        return std::nullopt;
    return std::move(file.content);
}

// The entries of a folder, sorted, that are folders (or, with `extension`, files ending so).
std::vector<fs::path> entriesOf(const fs::path& folder, std::string_view extension = {})
{
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        const bool wanted = extension.empty()
                                ? it->is_directory(typeError)
                                : it->is_regular_file(typeError) && it->path().string().ends_with(extension);
        if (wanted)
            entries.push_back(it->path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

class PrefixCollector {
public:
    explicit PrefixCollector(const LauncherHome& where)
        : where_(where)
    {
    }

    // A folder a launcher names: kept when it is a Wine prefix, or holds one as "pfx" (Proton's
    // layout). A launcher in a Flatpak sandbox (app folder `sandbox`) may name a path under the
    // home that the sandbox keeps inside its own folder.
    void add(const std::string& named, const std::string& launcher, const fs::path& sandbox = {})
    {
        if (named.empty() || named.find('\0') != std::string::npos)
            return;
        fs::path folder = named == "~"              ? where_.home
                          : named.starts_with("~/") ? where_.home / named.substr(2)
                                                    : fs::path(named);
        if (!folder.is_absolute())
            return;
        folder = folder.lexically_normal();
        if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
            folder = folder.parent_path();
        if (const std::optional<fs::path> inSandbox = sandboxed(folder, sandbox);
            inSandbox && addFolder(*inSandbox, launcher))
            return;
        addFolder(folder, launcher);
    }

    // Where a Flatpak sandbox with the app folder `sandbox` keeps a path of the home: a sandbox
    // that persists the home keeps it in its own folder, and sees that rather than the real one.
    std::optional<fs::path> sandboxed(const fs::path& path, const fs::path& sandbox) const
    {
        if (sandbox.empty() || where_.home.empty())
            return std::nullopt;
        const fs::path inHome = path.lexically_relative(where_.home);
        if (inHome.empty() || *inHome.begin() == ".." || *inHome.begin() == ".")
            return std::nullopt;
        return sandbox / inHome;
    }

    std::vector<FoundPrefix> take() { return std::move(found_); }

private:
    bool addFolder(fs::path folder, const std::string& launcher)
    {
        if (!isWinePrefix(folder)) {
            if (!isWinePrefix(folder / "pfx"))
                return false;
            folder /= "pfx";
        }
        std::error_code error;
        fs::path real = fs::canonical(folder, error);
        if (error)
            real = folder;
        if (const auto known = index_.find(real); known != index_.end()) {
            std::vector<std::string>& keptBy = found_[known->second].keptBy;
            if (std::find(keptBy.begin(), keptBy.end(), launcher) == keptBy.end())
                keptBy.push_back(launcher);
            return true;
        }
        const PrefixContents contents = inspectPrefix(folder);
        index_.emplace(real, found_.size());
        found_.push_back({folder, {launcher}, contents.arch, contents.holdsGame});
        return true;
    }

    const LauncherHome& where_;
    std::vector<FoundPrefix> found_;
    std::map<fs::path, std::size_t> index_;
};

// The folders, each once (by real path), that exist.
std::vector<fs::path> existingFolders(std::initializer_list<std::optional<fs::path>> candidates)
{
    std::vector<fs::path> folders;
    std::vector<fs::path> seen;
    for (const std::optional<fs::path>& candidate : candidates) {
        std::error_code error;
        if (!candidate || !fs::is_directory(*candidate, error))
            continue;
        const fs::path real = fs::canonical(*candidate, error);
        if (error || std::find(seen.begin(), seen.end(), real) != seen.end())
            continue;
        seen.push_back(real);
        folders.push_back(*candidate);
    }
    return folders;
}

std::optional<fs::path> below(const std::optional<fs::path>& folder, const char* rest)
{
    return folder ? std::optional(*folder / rest) : std::nullopt;
}

void addLutris(PrefixCollector& found, const std::vector<fs::path>& gameFolders, const std::string& launcher,
               const fs::path& sandbox = {})
{
    for (const fs::path& folder : gameFolders)
        for (const fs::path& file : entriesOf(folder, ".yml"))
            if (const auto text = readConfiguration(file))
                if (const auto prefix = launcher_files::lutrisGamePrefix(*text))
                    found.add(*prefix, launcher, sandbox);
}

void addBottles(PrefixCollector& found, const std::vector<fs::path>& bottleFolders, const std::string& launcher)
{
    for (const fs::path& folder : bottleFolders)
        for (const fs::path& bottle : entriesOf(folder))
            found.add(bottle.string(), launcher);
}

void addSteam(PrefixCollector& found, const std::vector<fs::path>& steamFolders, const std::string& launcher,
              const fs::path& sandbox = {})
{
    std::vector<std::string> libraries;
    for (const fs::path& steam : steamFolders) {
        libraries.push_back(steam.string());
        for (const char* list : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"})
            if (const auto text = readConfiguration(steam / list))
                for (std::string& library : launcher_files::steamLibraryFolders(*text))
                    libraries.push_back(std::move(library));
    }
    std::vector<fs::path> seen;
    for (const std::string& library : libraries) {
        fs::path folder = library;
        std::error_code error;
        if (const std::optional<fs::path> inSandbox = found.sandboxed(folder, sandbox);
            inSandbox && fs::is_directory(*inSandbox, error))
            folder = *inSandbox;
        const fs::path real = fs::canonical(folder, error);
        if (error || std::find(seen.begin(), seen.end(), real) != seen.end())
            continue;
        seen.push_back(real);
        for (const char* apps : {"steamapps", "SteamApps"})
            for (const fs::path& game : entriesOf(folder / apps / "compatdata"))
                found.add((game / "pfx").string(), launcher);
    }
}

void addHeroic(PrefixCollector& found, const std::vector<fs::path>& configFolders, const std::string& launcher,
               const fs::path& sandbox = {})
{
    for (const fs::path& config : configFolders) {
        for (const fs::path& file : entriesOf(config / "GamesConfig", ".json"))
            if (const auto text = readConfiguration(file))
                for (const std::string& prefix : launcher_files::jsonStringsNamed(*text, "winePrefix"))
                    found.add(prefix, launcher, sandbox);
        if (const auto text = readConfiguration(config / "config.json")) {
            for (const std::string& prefix : launcher_files::jsonStringsNamed(*text, "winePrefix"))
                found.add(prefix, launcher, sandbox);
            // The folder in which Heroic makes a prefix for each game.
            for (const std::string& folder : launcher_files::jsonStringsNamed(*text, "defaultWinePrefix")) {
                found.add(folder, launcher, sandbox);
                if (fs::path(folder).is_absolute())
                    for (const fs::path& prefix : entriesOf(folder))
                        found.add(prefix.string(), launcher, sandbox);
            }
        }
    }
}

} // namespace

std::vector<FoundPrefix> discoverPrefixes(const LauncherHome& where)
{
    PrefixCollector found(where);
    const fs::path& home = where.home;
    if (where.winePrefixVariable)
        found.add(fs::absolute(*where.winePrefixVariable).string(), "$WINEPREFIX");
    if (home.empty())
        return found.take();
    found.add((home / ".wine").string(), "Wine");

    const fs::path flatpaks = home / ".var/app";
    const fs::path lutrisFlatpak = flatpaks / "net.lutris.Lutris";
    addLutris(found,
              existingFolders({below(where.configHome, "lutris/games"), home / ".config/lutris/games",
                               below(where.dataHome, "lutris/games"), home / ".local/share/lutris/games"}),
              "Lutris");
    addLutris(found, existingFolders({lutrisFlatpak / "config/lutris/games", lutrisFlatpak / "data/lutris/games"}),
              "Lutris (Flatpak)", lutrisFlatpak);

    addBottles(found,
               existingFolders({below(where.dataHome, "bottles/bottles"), home / ".local/share/bottles/bottles"}),
               "Bottles");
    addBottles(found, existingFolders({flatpaks / "com.usebottles.bottles/data/bottles/bottles"}), "Bottles (Flatpak)");

    const fs::path steamFlatpak = flatpaks / "com.valvesoftware.Steam";
    addSteam(found,
             existingFolders({below(where.dataHome, "Steam"), home / ".local/share/Steam", home / ".steam/steam",
                              home / ".steam/root", home / ".steam/debian-installation"}),
             "Steam");
    addSteam(found,
             existingFolders(
                 {steamFlatpak / ".local/share/Steam", steamFlatpak / ".steam/steam", steamFlatpak / "data/Steam"}),
             "Steam (Flatpak)", steamFlatpak);

    const fs::path heroicFlatpak = flatpaks / "com.heroicgameslauncher.hgl";
    addHeroic(found, existingFolders({below(where.configHome, "heroic"), home / ".config/heroic"}), "Heroic");
    addHeroic(found, existingFolders({heroicFlatpak / "config/heroic"}), "Heroic (Flatpak)", heroicFlatpak);
    // Heroic's default place, for native and Flatpak builds alike: a prefix per game, directly
    // or in the folder "default".
    for (const fs::path& prefix : entriesOf(home / "Games/Heroic/Prefixes")) {
        found.add(prefix.string(), "Heroic");
        for (const fs::path& inner : entriesOf(prefix))
            found.add(inner.string(), "Heroic");
    }

    for (const fs::path& prefix : entriesOf(home / ".PlayOnLinux/wineprefix"))
        found.add(prefix.string(), "PlayOnLinux");
    return found.take();
}

} // namespace quorvane
