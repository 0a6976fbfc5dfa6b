// The INI text parser and editor on arbitrary input. Input: the file text, then optionally
// "\xFF\xFF" and a key, "\xFF" and a value, "\xFF" and a section. The oracle: a value written
// reads back exactly and writing it again changes nothing; every other entry reads as before
// the write and after deleting the key again; deleting leaves no entry of the key; the section
// index finds the header lines that reading line by line finds.

#include "core/exception.h"
#include "slots/ini_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace quorvane;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::string_view> split(std::string_view input, std::string_view separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t at; (at = input.find(separator)) != std::string_view::npos;) {
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.push_back(input);
    return parts;
}

// Every (section, key) the text holds as an entry.
std::vector<std::pair<std::string, std::string>> entries(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> found;
    std::string section;
    bool inSection = false;
    for (const ini::Line& line : ini::parseLines(text)) {
        if (line.kind == ini::LineKind::Header) {
            section = std::string(text.substr(line.nameBegin, line.nameEnd - line.nameBegin));
            inSection = true;
        } else if (line.kind == ini::LineKind::Entry && inSection && line.nameEnd > line.nameBegin) {
            found.emplace_back(section, std::string(text.substr(line.nameBegin, line.nameEnd - line.nameBegin)));
        }
    }
    return found;
}

void othersUnchanged(std::string_view before, std::string_view after, std::string_view section, std::string_view key,
                     Letters letters)
{
    for (const auto& [otherSection, otherKey] : entries(before)) {
        if (sameName(ini::trimBlanks(otherSection), ini::trimBlanks(section), letters)
            && sameName(otherKey, ini::trimBlanks(key), letters))
            continue;
        check(ini::findValue(before, otherSection, otherKey, letters)
              == ini::findValue(after, otherSection, otherKey, letters));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> parts = split(input, "\xFF\xFF");
    const std::string_view text = parts[0];
    std::vector<std::string_view> args = parts.size() > 1 ? split(parts[1], "\xFF") : std::vector<std::string_view>{};
    const std::string key(args.size() > 0 ? args[0] : "k");
    const std::string value(args.size() > 1 ? args[1] : "v");
    const std::string section(args.size() > 2 ? args[2] : "S");
    const Letters letters = size % 2 ? Letters::Windows1252 : Letters::Utf8;

    // The index finds exactly the header lines that a line-by-line reading finds.
    std::vector<std::size_t> headers;
    for (const ini::Line& line : ini::parseLines(text)) {
        if (line.kind == ini::LineKind::Header)
            headers.push_back(line.begin);
    }
    const ini::Index index(text);
    check(index.sections().size() == headers.size());
    for (std::size_t n = 0; n < headers.size(); ++n)
        check(index.sections()[n].headerLine.begin == headers[n]);

    ini::keyNames(text, section, letters);
    ini::findValue(text, section, key, letters);
    try {
        ini::checkStorable(section, key, value);
    } catch (const Exception&) {
        return 0;
    }
    const std::string written = ini::withValue(text, section, key, value, "\n", letters).value_or(std::string(text));
    check(ini::findValue(written, section, key, letters) == value);
    check(!ini::withValue(written, section, key, value, "\r\n", letters));
    othersUnchanged(text, written, section, key, letters);

    const std::optional<std::string> deleted = ini::withoutKey(written, section, key, letters);
    check(deleted.has_value());
    check(!ini::findValue(*deleted, section, key, letters));
    othersUnchanged(text, *deleted, section, key, letters);
    return 0;
}
