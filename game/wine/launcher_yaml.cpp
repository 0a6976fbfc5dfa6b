#include "game/wine/launcher_yaml.h"

#include <yaml-cpp/yaml.h>

#include <exception>

namespace quorvane::launcher_files {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// yaml-cpp parses nested collections by recursion, a few calls for each level. Lutris nests a
// few levels; a text nested much deeper is refused before it is parsed. A block collection inside
// another starts further right (a list under a key may start in the key's column), so a line that
// starts with more than kDeepest columns of indentation and "- ", "? ", ": " indicators is too
// deep, and so are more than kDeepest brackets open.
bool nestedTooDeep(std::string_view text)
{
    constexpr std::size_t kDeepest = 100;
    std::size_t open = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t lead = 0;
        for (; at < text.size(); ++at, ++lead) {
            const char c = text[at];
            const bool indicator =
                (c == '-' || c == '?' || c == ':')
                && (at + 1 == text.size() || isBlank(text[at + 1]) || text[at + 1] == '\r' || text[at + 1] == '\n');
            if (!isBlank(c) && !indicator)
                break;
        }
        if (lead > kDeepest)
            return true;
        for (; at < text.size() && text[at] != '\n'; ++at) {
            if (text[at] == '[' || text[at] == '{') {
                if (++open > kDeepest)
                    return true;
            } else if ((text[at] == ']' || text[at] == '}') && open > 0) {
                --open;
            }
        }
        ++at;
    }
    return false;
}

} // namespace

std::optional<std::string> lutrisGamePrefix(std::string_view yaml)
{
    if (yaml.size() > kLargestLauncherYaml || nestedTooDeep(yaml))
        return std::nullopt;
    try {
        // Lutris writes one document; only the first is read. yaml-cpp ends a quoted scalar that is
        // never closed with the text; a document end marker after the text makes that an error.
        const YAML::Node root = YAML::Load(std::string(yaml) + "\n...\n");
        if (!root.IsMap())
            return std::nullopt;
        const YAML::Node game = root["game"];
        if (!game.IsMap())
            return std::nullopt;
        const YAML::Node prefix = game["prefix"];
        if (!prefix.IsScalar())
            return std::nullopt;
        return prefix.Scalar();
    } catch (const std::exception&) {
        // yaml-cpp throws on text that is no YAML.
        return std::nullopt;
    }
}

} // namespace quorvane::launcher_files
