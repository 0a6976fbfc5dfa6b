#pragma once

// The encoding a settings file has, and the text the INI parser works on. A file keeps its
// encoding: UTF-16 with a byte order mark (little or big endian), UTF-8 with or without one,
// else the ANSI code page on Windows and Windows-1252 elsewhere. Text that the parser works on
// is the file's own bytes for 8-bit encodings and UTF-8 for UTF-16 files (lone surrogates kept
// as WTF-8), so that converting back gives every untouched byte as it was.

#include "slots/ini_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

enum class SettingsEncoding { Utf8, Utf16Le, Utf16Be, Windows1252, AnsiCodePage };

SettingsEncoding detectEncoding(std::string_view bytes);
// What a new file is written in.
SettingsEncoding newFileEncoding();
const char* newFileLineEnd();

Letters lettersOf(SettingsEncoding encoding);
bool needsConversion(SettingsEncoding encoding); // UTF-16: the parser works on a converted copy

// UTF-16 file bytes to parser text and back; only for needsConversion() encodings. An odd last
// byte belongs to no character: the parser text leaves it out, and the file bytes made from an
// edit of the text of `original` end in the odd last byte of `original`, as it was.
std::string toParserText(std::string_view bytes, SettingsEncoding encoding);
std::string toFileBytes(std::string_view text, SettingsEncoding encoding, std::string_view original);

// A UTF-8 name or value as the parser text holds it; nothing when the encoding lacks one of
// its characters.
std::optional<std::string> toParserEncoding(std::string_view utf8, SettingsEncoding encoding);
std::string fromParserEncoding(std::string_view text, SettingsEncoding encoding);

} // namespace quorvane
