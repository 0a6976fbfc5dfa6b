/*
 * Builds the byte strings that ask the helper to read, write or start something, and picks its
 * reply out of what the child printed. A request is appended piece by piece: the magic, the
 * operation number, then that operation's fields, with text as UTF-16LE blocks that carry their
 * length first. Decoding needs the operation again, because it decides the reply's length and
 * fields; operationOf reads it back from a request. No state is kept between calls, so findReply
 * can be asked again as the output grows.
 */
#include "game/wine/running/helper/helper_codec.h"

#include "core/text/utf16.h"
#include "game/wine/running/helper/helper_protocol.h"
#include "game/wine/registry/regfile/wine_registry_text.h"

namespace quorvane {

namespace {

// The size is given because the marker holds NUL bytes, at which a view made from the pointer
// alone would end.
const std::string_view kReplyMarker(QWH_REPLY_MARKER, QWH_MARKER_SIZE);

void putNumber(std::string& out, std::uint32_t number)
{
    // Lowest byte first, whatever the machine's own order: 0x0102 goes out as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((number >> shift) & 0xff));
}

void putBlock(std::string& out, std::string_view bytes)
{
    // The length counts bytes, not characters: "ab" in UTF-16LE is announced as 4.
    putNumber(out, static_cast<std::uint32_t>(bytes.size()));
    out.append(bytes);
}

std::string request(QwhOperation operation)
{
    std::string out = QWH_REQUEST_MAGIC;
    putNumber(out, operation);
    return out;
}

std::string keyRequest(QwhOperation operation, const HelperKey& key)
{
    std::string out = request(operation);
    putNumber(out, key.root == RootKey::CurrentUser ? 0 : 1);
    putBlock(out, utf8ToUtf16le(key.path));
    return out;
}

// Reads back what putNumber wrote. The caller must know that four bytes are there from `at` on;
// nothing is checked here.
std::uint32_t numberAt(std::string_view bytes, std::size_t at)
{
    std::uint32_t number = 0;
    // The unsigned cast keeps a byte of 0x80 or more from being sign-extended over the bytes
    // already gathered.
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return number;
}

// The length of the complete reply that `reply` (starting at the marker) begins, once its header
// says so.
std::optional<std::size_t> replyLength(std::uint32_t operation, std::string_view reply)
{
    switch (operation) {
    case QWH_READ_VALUE:
    case QWH_READ_AND_RUN:
        // The data's size is itself part of the header, so the length is unknown until the header
        // is complete.
        if (reply.size() < QWH_READ_DATA)
            return std::nullopt;
        // With 10 bytes of data a read's reply is QWH_READ_DATA + 10 bytes long; read and run adds
        // 4 for the start's result behind the data.
        return QWH_READ_DATA + static_cast<std::size_t>(numberAt(reply, QWH_READ_SIZE))
               + (operation == QWH_READ_AND_RUN ? 4 : 0);
    case QWH_WRITE_VALUE:
        return QWH_TWO_NUMBER_REPLY;
    default:
        return QWH_ONE_NUMBER_REPLY;
    }
}

} // namespace

std::uint32_t operationOf(std::string_view request)
{
    // A request too short to hold a number gives 0. The magic is skipped, not compared.
    return request.size() >= QWH_MAGIC_SIZE + 4 ? numberAt(request, QWH_MAGIC_SIZE) : 0;
}

std::string openKeyRequest(const HelperKey& key)
{
    return keyRequest(QWH_OPEN_KEY, key);
}

std::string readValueRequest(const HelperKey& key, const std::string& name)
{
    std::string out = keyRequest(QWH_READ_VALUE, key);
    putBlock(out, utf8ToUtf16le(name));
    return out;
}

std::string writeValueRequest(const HelperKey& key, const std::string& name, const RegistryValue& value)
{
    std::string out = keyRequest(QWH_WRITE_VALUE, key);
    putBlock(out, utf8ToUtf16le(name));
    const WineValueData data = toWineValueData(value);
    putNumber(out, data.type);
    putBlock(out, data.bytes);
    return out;
}

std::string runRequest(const std::string& commandLine)
{
    std::string out = request(QWH_RUN);
    putBlock(out, utf8ToUtf16le(commandLine));
    return out;
}

std::string readAndRunRequest(const HelperKey& key, const std::string& name)
{
    std::string out = keyRequest(QWH_READ_AND_RUN, key);
    putBlock(out, utf8ToUtf16le(name));
    return out;
}

std::string codePageRequest()
{
    return request(QWH_CODE_PAGE);
}

bool holdsReplyMarker(std::string_view output)
{
    // The marker alone is enough, so this can be true while findReply still returns nothing for an
    // incomplete reply.
    return output.find(kReplyMarker) != std::string_view::npos;
}

std::optional<HelperReply> findReply(std::uint32_t operation, std::string_view output)
{
    // What Wine or a wrapper prints before the reply is text, which holds no NUL, 0xFE and 0xFF
    // bytes, so the first marker is the reply's.
    const std::size_t at = output.find(kReplyMarker);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view bytes = output.substr(at);
    const std::optional<std::size_t> length = replyLength(operation, bytes);
    // From here on the fields can be read without further checks, since the whole length is
    // present. Bytes after the reply are ignored.
    if (!length || bytes.size() < *length)
        return std::nullopt;
    HelperReply reply;
    switch (operation) {
    case QWH_READ_VALUE:
    case QWH_READ_AND_RUN: {
        const std::size_t size = numberAt(bytes, QWH_READ_SIZE);
        reply.keyStatus = numberAt(bytes, QWH_REPLY_FIRST);
        reply.result = numberAt(bytes, QWH_REPLY_SECOND);
        reply.value = toRegistryValue({numberAt(bytes, QWH_READ_TYPE), std::string(bytes.substr(QWH_READ_DATA, size))});
        // This number has no fixed place: it follows the data, so it moves with the size.
        if (operation == QWH_READ_AND_RUN)
            reply.startResult = numberAt(bytes, QWH_READ_DATA + size);
        break;
    }
    case QWH_WRITE_VALUE:
        reply.keyStatus = numberAt(bytes, QWH_REPLY_FIRST);
        reply.result = numberAt(bytes, QWH_REPLY_SECOND);
        break;
    case QWH_OPEN_KEY:
        reply.keyStatus = numberAt(bytes, QWH_REPLY_FIRST);
        break;
    default:
        reply.result = numberAt(bytes, QWH_REPLY_FIRST);
        break;
    }
    return reply;
}

} // namespace quorvane
