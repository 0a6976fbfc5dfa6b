#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How Windows reads a command line that is handed to WinExec / CreateProcess: which part names the
// program, and how the program splits the rest into arguments. Pure text work; what "a file exists"
// means is left to the caller.
namespace quorvane {

// Gives the program a candidate name denotes, in the Windows form to start it with (for example
// with ".exe" appended), or nothing when the name denotes no file.
using ProgramResolver = std::function<std::optional<std::string>(const std::string& candidate)>;

struct CommandLineParts {
    std::string program;        // as the resolver gave it
    std::string arguments;      // the text after the program's name, unchanged
};

// Finds the program the way CreateProcess does: a leading quoted name is the program (spaces before
// the closing quote trimmed) and is the only candidate; otherwise the name grows from the start of
// the line up to each space or tab in turn, then the whole line, until the resolver accepts one.
std::optional<CommandLineParts> findProgram(std::string_view commandLine, const ProgramResolver& resolve);

// Splits the arguments that follow the program's name as CommandLineToArgvW does (and the C runtime
// of the game's era): blanks separate arguments outside quotes; 2n backslashes before a quote give n
// backslashes and the quote opens or closes a quoted part; 2n+1 give n backslashes and a literal
// quote; other backslashes are literal; within a quoted part a doubled quote gives a literal quote
// and ends the quoted part; "" alone is an empty argument.
std::vector<std::string> splitArguments(std::string_view arguments);

// True when the last component of a Windows path holds a dot (so ".exe" is not appended).
bool hasExtension(std::string_view name);

} // namespace quorvane
