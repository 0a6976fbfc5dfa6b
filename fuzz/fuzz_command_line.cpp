// The Windows command-line rules: splitting any text, quoting the arguments again as Windows
// programs quote them (backslashes doubled before a quote and at the end, quotes escaped) and
// splitting that gives the same arguments; and the program found in a command line is one the
// resolver accepted, with the rest of the line, unchanged, as its arguments.

#include "fuzz_check.h"

#include "game/command_line.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

using namespace quorvane;

namespace {

std::string quoted(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);

    const std::vector<std::string> arguments = splitArguments(text);
    std::string line;
    for (const std::string& argument : arguments) {
        FUZZ_CHECK(!argument.empty() || text.find('"') != std::string_view::npos);
        line += (line.empty() ? "" : " ") + quoted(argument);
    }
    FUZZ_CHECK(splitArguments(line) == arguments);

    // Names that "exist": every third candidate the search asks for.
    std::set<std::string> asked;
    std::size_t count = 0;
    const auto found = findProgram(text, [&](const std::string& name) -> std::optional<std::string> {
        FUZZ_CHECK(!name.empty());
        FUZZ_CHECK(asked.insert(name).second);
        if (++count % 3 != 0)
            return std::nullopt;
        return "C:\\" + name;
    });
    if (found) {
        FUZZ_CHECK(found->program.starts_with("C:\\"));
        const std::string name = found->program.substr(3);
        FUZZ_CHECK(asked.count(name) == 1);
        FUZZ_CHECK(text.ends_with(found->arguments));
        FUZZ_CHECK(text.substr(0, text.size() - found->arguments.size()).find(name) != std::string_view::npos);
    }
    return 0;
}
