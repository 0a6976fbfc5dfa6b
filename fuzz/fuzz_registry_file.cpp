// The Wine registry file editor against a model of the file built here, which reads value data as
// Wine's server does, numbers by the C library's own strtoul: an input is a registry file's text,
// a key path, a value name and the data, separated by bytes 0x01:
//     <text> 01 <key path> 01 <value name> 01 <kind byte> <data>
// The text must read back byte for byte; after setting a value (or adding a key) the value
// reads back exactly, every other value and key reads as before, and setting it again changes
// nothing. A refused edit leaves the text as it was, and is allowed only for a name with a NUL
// or a file whose last value line is cut short in its hex data.

#include "fuzz_check.h"

#include "core/text/utf16.h"
#include "support/registry_file_model.h"
#include "game/wine/registry/regfile/wine_registry_scan.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace quorvane;

namespace {

using Values = std::map<std::u16string, WineValueData>;
using Model = std::map<std::u16string, Values>;

// A value as Wine's load_value (server/registry.c) reads it: its data (type None and no data when
// malformed) and where the line after its last line begins. Names and strings are left to the
// editor's reader (parseValueAt); the data tags, numbers and hex lists are read here the way
// get_data_type, parse_hex and load_value read them, with strtoul of this 64-bit C library in
// the "C" locale, on each line as read_next_line gives it (without its line end).
struct WineValue {
    WineValueData data;
    std::size_t next = 0;
};

WineValue wineReadsValue(std::string_view text, const winereg::Line& line, const winereg::ParsedValue& parsed)
{
    const auto space = [](const char* p) { return std::isspace(static_cast<unsigned char>(*p)) != 0; };
    const auto hexDigit = [](const char* p) { return std::isxdigit(static_cast<unsigned char>(*p)) != 0; };
    std::string buffer(winereg::lineText(text, line));
    const char* p = buffer.c_str();
    while (space(p))
        ++p;
    if (*p == '@') {
        ++p;
    } else { // a name that parses: its closing quote is the first one no backslash escapes
        for (++p; *p != '"'; ++p)
            p += *p == '\\';
        ++p;
    }
    while (space(p))
        ++p;
    ++p; // "="
    while (space(p))
        ++p;
    const WineValue malformed{{}, line.next};
    for (const char* tag : {"\"", "str:\"", "str(2):\"", "str(7):\""})
        if (std::strncmp(p, tag, std::strlen(tag)) == 0)
            return {parsed.data, line.next};
    std::uint32_t type = RegType::Binary;
    char* end = nullptr;
    if (std::strncmp(p, "dword:", 6) == 0) {
        const auto value = static_cast<std::uint32_t>(std::strtoul(p + 6, nullptr, 16));
        return {{RegType::Dword, std::string(reinterpret_cast<const char*>(&value), 4)}, line.next};
    }
    if (std::strncmp(p, "hex:", 4) == 0) {
        p += 4;
    } else if (std::strncmp(p, "hex(", 4) == 0) {
        type = static_cast<std::uint32_t>(static_cast<int>(std::strtoul(p + 4, &end, 16)));
        if (std::strncmp(end, "):", 2) != 0)
            return malformed;
        p = end + 2;
    } else {
        return malformed;
    }
    std::string bytes;
    winereg::Line last = line;
    for (;;) {
        while (hexDigit(p)) {
            const auto value = static_cast<unsigned int>(std::strtoul(p, &end, 16));
            if (end == p || value > 0xFF)
                return {{}, last.next};
            bytes += static_cast<char>(value);
            p = end;
            while (space(p))
                ++p;
            p += *p == ',';
            while (space(p))
                ++p;
        }
        while (space(p))
            ++p;
        if (!*p)
            return {{type, bytes}, last.next};
        if (*p != '\\' || last.next >= text.size())
            return {{}, last.next};
        last = winereg::lineAt(text, last.next);
        buffer = std::string(winereg::lineText(text, last));
        p = buffer.c_str();
        while (space(p))
            ++p;
    }
}

// Every key that has a header, with the values of its last header (the last value of a name
// counts), walked line by line. (A value line outside a key that Wine loads is passed over with
// its continuation lines, as the editor reads it; Wine reads those lines on their own.)
Model modelOf(std::string_view text)
{
    Model model;
    Values* current = nullptr;
    for (std::size_t pos = winereg::lineAt(text, 0).next; pos < text.size();) {
        const winereg::Line line = winereg::lineAt(text, pos);
        const std::string_view s = winereg::lineText(text, line);
        const std::size_t p = winereg::skipSpaces(s, 0);
        pos = line.next;
        if (p < s.size() && s[p] == '[') {
            current = nullptr;
            if (const auto header = winereg::keyHeaderOf(s)) {
                const std::u16string path = winereg::folded(winereg::decodedKeyPath(s, *header));
                if (path != u"\\") {
                    current = &model[path];
                    current->clear();
                }
            }
            continue;
        }
        const winereg::ParsedValue value = winereg::parseValueAt(text, line);
        if (!value.isValue)
            continue;
        const WineValue read = wineReadsValue(text, line, value);
        if (current)
            (*current)[winereg::folded(value.name)] = read.data;
        pos = read.next;
    }
    return model;
}

// How a decoded header path compares with the key, the slow way.
winereg::PathOrder expectedOrder(const std::u16string& path, std::u16string_view key)
{
    if (path == u"\\")
        return {0, false, true};
    const auto rank = [](char16_t c) { return c == u'\\' ? -1 : static_cast<int>(c); };
    std::size_t i = 0;
    while (i < path.size() && i < key.size() && path[i] == key[i])
        ++i;
    if (i == key.size())
        return {path.size() == key.size() ? 0 : -1, path.size() > key.size() && path[i] == u'\\', false};
    if (i == path.size())
        return {1, false, false};
    return {rank(key[i]) < rank(path[i]) ? -1 : 1, false, false};
}

// The scanner and the reader agree with Wine: where a value ends and what it holds; and the
// shortcuts of the scanner agree with reading every line in full: the header lines it jumps to,
// where a value ends, and how a header compares with the key.
void checkScannerShortcuts(std::string_view text, std::u16string_view key)
{
    const std::size_t from = winereg::lineAt(text, 0).next;
    std::vector<std::size_t> headers, jumped;
    winereg::forEachItemLine(text, from, [&](const winereg::ItemLine& item) {
        if (item.startsValue()) {
            const winereg::ParsedValue parsed = winereg::parseValueAt(text, item.line);
            FUZZ_CHECK(winereg::valueEnd(text, item.line) == parsed.next);
            if (parsed.isValue) {
                const WineValue wine = wineReadsValue(text, item.line, parsed);
                FUZZ_CHECK(parsed.next == wine.next);
                FUZZ_CHECK(parsed.data == wine.data);
            }
        }
        if (item.lead() != '[')
            return true;
        headers.push_back(item.line.begin);
        if (const auto header = winereg::keyHeaderOf(item.text)) {
            const winereg::PathOrder order = winereg::comparePath(item.text, item.first + 1, key);
            const winereg::PathOrder expected =
                expectedOrder(winereg::folded(winereg::decodedKeyPath(item.text, *header)), key);
            FUZZ_CHECK(order.unusable == expected.unusable);
            FUZZ_CHECK(order.unusable || (order.order == expected.order && order.below == expected.below));
        }
        return true;
    });
    winereg::forEachHeaderLine(text, from, [&](const winereg::ItemLine& item) {
        jumped.push_back(item.line.begin);
        FUZZ_CHECK(item.lead() == '[');
        return true;
    });
    FUZZ_CHECK(jumped == headers);
}

std::vector<std::string_view> fields(std::string_view input)
{
    std::vector<std::string_view> parts;
    while (parts.size() < 3) {
        const std::size_t cut = input.find('\x01');
        if (cut == std::string_view::npos)
            break;
        parts.push_back(input.substr(0, cut));
        input.remove_prefix(cut + 1);
    }
    parts.push_back(input);
    return parts;
}

// The last line of the text asks for more hex data (a value cut short): nothing may follow it.
bool endsInCutShortHexData(std::string_view text)
{
    std::size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n')
        --end;
    const std::size_t begin = end == 0 ? 0 : text.rfind('\n', end - 1) + 1;
    return text.substr(begin, end - begin).find('\\') != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::vector<std::string_view> parts = fields({reinterpret_cast<const char*>(bytes), size});
    if (parts.size() < 4 || parts[3].empty())
        return 0;
    const std::string_view text = parts[0], path = parts[1], name = parts[2];
    static const std::uint32_t kinds[] = {
        RegType::None,    RegType::Sz, RegType::ExpandSz, RegType::Binary, RegType::Dword,
        RegType::MultiSz, 11,          0xFFFFFFFF};
    const auto kind = static_cast<unsigned char>(parts[3][0]) % 9;
    const WineValueData data{kind < 8 ? kinds[kind] : 0, std::string(parts[3].substr(1))};

    std::optional<WineRegistryFile> file = WineRegistryFile::parse(std::string(text));
    if (!file)
        return 0;
    FUZZ_CHECK(file->text() == text);
    const Model before = modelOf(text);
    const std::u16string key = winereg::foldedPath(path);
    const bool nul = path.find('\0') != std::string_view::npos || name.find('\0') != std::string_view::npos;
    checkScannerShortcuts(text, key);

    if (kind == 8) {
        const bool existed = file->hasKey(path);
        const RegistryEdit edit = file->editKey(path, 0x1dd8d077aa20cae);
        if (edit == RegistryEdit::Refused) {
            FUZZ_CHECK(nul || endsInCutShortHexData(text));
            FUZZ_CHECK(file->text() == text);
            return 0;
        }
        FUZZ_CHECK((edit == RegistryEdit::Unchanged) == existed);
        FUZZ_CHECK(file->hasKey(path));
        Model expected = before;
        if (edit == RegistryEdit::Changed)
            expected[key];
        FUZZ_CHECK(modelOf(file->text()) == expected);
        FUZZ_CHECK(WineRegistryFile::parse(file->text())->arch() == file->arch());
        return 0;
    }

    const RegistryEdit edit = file->editValue(path, name, data, 0x1dd8d077aa20cae);
    if (edit == RegistryEdit::Refused) {
        FUZZ_CHECK(nul || endsInCutShortHexData(text));
        FUZZ_CHECK(file->text() == text);
        return 0;
    }
    FUZZ_CHECK(!nul);
    FUZZ_CHECK(file->value(path, name) == data);
    Model expected = before;
    expected[key][winereg::folded(utf8ToUtf16(name))] = data;
    FUZZ_CHECK(modelOf(file->text()) == expected);
    if (edit == RegistryEdit::Unchanged) {
        FUZZ_CHECK(file->text() == text);
        return 0;
    }
    // The new text is one Wine loads, and the same edit again finds nothing to do.
    std::optional<WineRegistryFile> again = WineRegistryFile::parse(file->text());
    FUZZ_CHECK(again && again->arch() == file->arch());
    FUZZ_CHECK(again->editValue(path, name, data, 0x1dd8d077aa20cae) == RegistryEdit::Unchanged);
    return 0;
}
