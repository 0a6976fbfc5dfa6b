// A UTF-16 settings file through the edit path of TIniFile: the file's bytes become parser text,
// one write or delete edits it, and the text becomes file bytes again. Input:
//     <control> <key> 00 <value> 00 <section> 00 <file bytes after the byte order mark>
// where bit 0 of the control byte asks for big-endian order and bit 1 for a delete.
// The oracle: the bytes read back unchanged when nothing is edited; after an edit, the file is
// the old bytes before and after the stretch of text that changed, exactly, with the new text
// between them, and reads back as that text; an odd last byte stays last.

#include "fuzz_check.h"

#include "core/exception.h"
#include "core/text/utf8.h"
#include "slots/settings_encoding.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace quorvane;

namespace {

// How many UTF-16 code units the WTF-8 text stands for (it is WTF-8 throughout): one for each
// sequence, two for one of four bytes.
std::size_t unitsOf(std::string_view text)
{
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

bool continues(std::string_view text, std::size_t at)
{
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

std::string_view nextField(std::string_view& input)
{
    const std::size_t end = std::min(input.find('\0'), input.size());
    const std::string_view field = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    return field;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool bigEndian = data[0] & 1;
    const bool remove = data[0] & 2;
    const std::string key(nextField(input));
    const std::string value(nextField(input));
    const std::string section(nextField(input));
    const SettingsEncoding encoding = bigEndian ? SettingsEncoding::Utf16Be : SettingsEncoding::Utf16Le;
    const std::string original = std::string(bigEndian ? "\xFE\xFF" : "\xFF\xFE") + std::string(input);
    FUZZ_CHECK(detectEncoding(original) == encoding);

    const std::string before = toParserText(original, encoding);
    FUZZ_CHECK(toFileBytes(before, encoding, original) == original);

    // Names and values come from the window as UTF-8.
    if (!isUtf8(key) || !isUtf8(value) || !isUtf8(section))
        return 0;
    std::optional<std::string> after;
    try {
        after = remove ? ini::withoutKey(before, section, key, Letters::Utf8)
                       : ini::withValue(before, section, key, value, "\r\n", Letters::Utf8);
    } catch (const Exception&) {
        return 0;
    }
    if (!after)
        return 0;
    const std::string written = toFileBytes(*after, encoding, original);
    FUZZ_CHECK(toParserText(written, encoding) == *after);
    if (!remove)
        FUZZ_CHECK(ini::findValue(*after, section, key, Letters::Utf8) == value);

    // The text that stayed as it was, before and after what changed, at whole characters.
    std::size_t same = 0;
    while (same < before.size() && same < after->size() && before[same] == (*after)[same])
        ++same;
    while (continues(before, same))
        --same;
    std::size_t sameEnd = 0;
    while (sameEnd < before.size() - same && sameEnd < after->size() - same
           && before[before.size() - 1 - sameEnd] == (*after)[after->size() - 1 - sameEnd])
        ++sameEnd;
    while (sameEnd > 0 && continues(before, before.size() - sameEnd))
        --sameEnd;
    const std::size_t head = 2 + 2 * unitsOf(std::string_view(before).substr(0, same));
    const std::size_t tail =
        2 * unitsOf(std::string_view(before).substr(before.size() - sameEnd)) + original.size() % 2;
    FUZZ_CHECK(written.size() + 2 * unitsOf(before) == original.size() + 2 * unitsOf(*after));
    FUZZ_CHECK(written.compare(0, head, original, 0, head) == 0);
    FUZZ_CHECK(written.compare(written.size() - tail, tail, original, original.size() - tail, tail) == 0);
    return 0;
}
