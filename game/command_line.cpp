#include "game/command_line.h"

namespace quorvane {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool hasExtension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && name.find_first_of("\\/", dot) == std::string_view::npos;
}

std::optional<CommandLineParts> findProgram(std::string_view commandLine, const ProgramResolver& resolve)
{
    // Wine's CreateProcess fails on a leading blank; skipping it harms no one.
    while (!commandLine.empty() && isBlank(commandLine.front()))
        commandLine.remove_prefix(1);
    if (!commandLine.empty() && commandLine.front() == '"') {
        const size_t close = commandLine.find('"', 1);
        if (close != std::string_view::npos) {
            std::string_view name = commandLine.substr(1, close - 1);
            while (!name.empty() && name.back() == ' ')
                name.remove_suffix(1);
            if (name.empty())
                return std::nullopt;
            std::optional<std::string> program = resolve(std::string(name));
            if (!program)
                return std::nullopt;
            return CommandLineParts{std::move(*program), std::string(commandLine.substr(close + 1))};
        }
        // Without a closing quote the quote is part of the first word, as Windows has it.
    }

    // Every end of a candidate: before each blank (runs of blanks too: Windows grows the name one
    // character at a time across them), then the end of the line.
    for (size_t end = 0; end <= commandLine.size(); ++end) {
        if (end < commandLine.size() && !isBlank(commandLine[end]))
            continue;
        const std::string_view name = commandLine.substr(0, end);
        if (name.empty())
            continue;
        if (std::optional<std::string> program = resolve(std::string(name)))
            return CommandLineParts{std::move(*program), std::string(commandLine.substr(end))};
    }
    return std::nullopt;
}

std::vector<std::string> splitArguments(std::string_view text)
{
    std::vector<std::string> arguments;
    size_t i = 0;
    const size_t n = text.size();
    while (true) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        std::string argument;
        size_t backslashes = 0;
        int quotes = 0; // 1 while inside a quoted part
        while (i < n && !(isBlank(text[i]) && quotes == 0)) {
            const char c = text[i];
            if (c == '\\') {
                argument += c;
                ++backslashes;
                ++i;
                continue;
            }
            if (c == '"') {
                argument.resize(argument.size() - backslashes / 2);
                if (backslashes % 2 == 0) {
                    ++quotes;
                } else {
                    argument.back() = '"'; // the last backslash stands for the quote
                }
                backslashes = 0;
                ++i;
                while (i < n && text[i] == '"') {
                    if (++quotes == 3) {
                        argument += '"';
                        quotes = 0;
                    }
                    ++i;
                }
                if (quotes == 2)
                    quotes = 0;
                continue;
            }
            argument += c;
            backslashes = 0;
            ++i;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

} // namespace quorvane
