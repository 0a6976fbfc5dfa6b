#include "game/wine/prefixes/launcher_yaml.h"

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

// Read through a const node only: yaml-cpp adds a key that a non-const node is asked for.
std::optional<std::string> scalarAt(const YAML::Node& node, YamlKeys::iterator key, YamlKeys::iterator end)
{
    if (!node.IsDefined())
        return std::nullopt;
    if (key == end)
        return node.IsScalar() ? std::optional(node.Scalar()) : std::nullopt;
    if (!node.IsMap())
        return std::nullopt;
    return scalarAt(node[*key], key + 1, end);
}

} // namespace

std::vector<std::optional<std::string>> yamlScalarsAt(std::string_view yaml, std::initializer_list<YamlKeys> paths)
{
    std::vector<std::optional<std::string>> values(paths.size());
    if (yaml.size() > kLargestLauncherYaml || nestedTooDeep(yaml))
        return values;
    try {
        // The launchers write one document; only the first is read. yaml-cpp ends a quoted scalar
        // that is never closed with the text; a document end marker after the text makes that an
        // error.
        const YAML::Node root = YAML::Load(std::string(yaml) + "\n...\n");
        std::size_t at = 0;
        for (const YamlKeys& keys : paths)
            values[at++] = scalarAt(root, keys.begin(), keys.end());
    } catch (const std::exception&) {
        // yaml-cpp throws on text that is no YAML.
        return std::vector<std::optional<std::string>>(paths.size());
    }
    return values;
}

} // namespace quorvane::launcher_files
