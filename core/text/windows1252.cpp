/*
 * Converts whole texts character by character: the first failure discards a Windows-1252 result,
 * while every byte has a UTF-8 form.
 */
#include "core/text/windows1252.h"

#include "core/text/utf8.h"

namespace quorvane {

std::optional<std::string> utf8ToWindows1252(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::optional<char32_t> c = decodeUtf8At(utf8, i);
        const std::optional<char> byte = c ? windows1252Byte(*c) : std::nullopt;
        if (!byte)
            return std::nullopt;
        out += *byte;
    }
    return out;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    // Bytes from 0x80 grow to two or three (0x80 becomes E2 82 AC), so the string may still
    // reallocate.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char byte : bytes)
        appendUtf8(out, windows1252CodePoint(static_cast<unsigned char>(byte)));
    return out;
}

} // namespace quorvane
