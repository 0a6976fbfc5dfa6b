/*
 * Carries reads and writes over to the wide-character registry calls. Each operation puts base_
 * before the path, converts path and name from UTF-8, and opens the key anew, so no handle is
 * shared between calls. Text values are converted between UTF-8 and UTF-16, while other types pass
 * through as raw bytes. Failures come back as results without a reason.
 */
#include "game/win32/win32_registry.h"

#include "core/text/utf8.h"
#include "core/text/windows_text.h"

#include <windows.h>

#include <optional>
#include <string_view>
#include <utility>

namespace quorvane {

namespace {

HKEY rootHandle(RootKey root)
{
    return root == RootKey::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Nothing when the text is not valid UTF-8.
std::optional<std::wstring> wide(const std::string& utf8)
{
    if (!isUtf8(utf8))
        return std::nullopt;
    return toWide(utf8, CP_UTF8);
}

std::string utf8(const wchar_t* text, std::size_t length)
{
    return *fromWide(std::wstring_view(text, length), CP_UTF8);
}

// Closes the key when it goes out of scope.
class Key {
public:
    Key() = default;
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key()
    {
        if (handle_)
            RegCloseKey(handle_);
    }
    HKEY* out() { return &handle_; }
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

} // namespace

Win32Registry::Win32Registry(std::string base)
    : base_(std::move(base))
{
}

// With base A, the path B\C gives A\B\C, and the empty path gives A without a trailing backslash.
std::string Win32Registry::fullPath(const std::string& path) const
{
    if (base_.empty())
        return path;
    return path.empty() ? base_ : base_ + '\\' + path;
}

RegistryResult Win32Registry::createKey(RootKey root, const std::string& path)
{
    const std::optional<std::wstring> keyPath = wide(fullPath(path));
    if (!keyPath)
        return RegistryResult::failure();
    Key key;
    LONG result = RegCreateKeyExW(rootHandle(root), keyPath->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, key.out(), nullptr);
    // Only a denial leads to the second attempt; any other error is final. Neither handle is kept,
    // since the call just has to show that the key can be opened.
    if (result == ERROR_ACCESS_DENIED) {
        Key readable;
        result = RegOpenKeyExW(rootHandle(root), keyPath->c_str(), 0, KEY_READ | KEY_WOW64_32KEY, readable.out());
    }
    return result == ERROR_SUCCESS ? RegistryResult::success() : RegistryResult::failure();
}

ValueQuery Win32Registry::queryValue(RootKey root, const std::string& path, const std::string& name)
{
    const std::optional<std::wstring> keyPath = wide(fullPath(path));
    const std::optional<std::wstring> valueName = wide(name);
    Key key;
    // A default ValueQuery is Missing, so a path or name that is not valid UTF-8 reads like a key
    // that cannot be opened.
    if (!keyPath || !valueName
        || RegOpenKeyExW(rootHandle(root), keyPath->c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.out())
               != ERROR_SUCCESS)
        return {};

    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a buffer the call yields only the type and the size in bytes.
    if (RegQueryValueExW(key.get(), valueName->c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return {};
    ValueQuery query{ValueQuery::Found, RegistryValue{type, {}}, {}};
    if (size == 0)
        return query;

    // A wchar_t buffer keeps UTF-16 text aligned; rounded up for an odd size.
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    // Goes in as the room offered and comes out as the bytes stored. A value that grew since the
    // first call fails here and becomes Unreadable; for one that shrank, fetched limits what is
    // used below.
    DWORD fetched = size;
    if (RegQueryValueExW(key.get(), valueName->c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &fetched)
        != ERROR_SUCCESS)
        return {ValueQuery::Unreadable, {}, {}};
    // The value may have been replaced between the two calls, so the type that came with the data
    // counts.
    query.value.type = type;
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const std::size_t units = fetched / sizeof(wchar_t);
        // Stored text need not end in a NUL, and may have more after one. The text ab with its NUL
        // is 6 bytes: units is 3, nul is 2, and two characters are converted.
        const std::size_t nul = std::wstring_view(buffer.data(), units).find(L'\0');
        query.value.data = utf8(buffer.data(), nul == std::wstring_view::npos ? units : nul);
    } else {
        query.value.data.assign(reinterpret_cast<const char*>(buffer.data()), fetched);
    }
    return query;
}

RegistryResult Win32Registry::setValue(RootKey root, const std::string& path, const std::string& name,
                                       const RegistryValue& value)
{
    const std::optional<std::wstring> keyPath = wide(fullPath(path));
    const std::optional<std::wstring> valueName = wide(name);
    if (!keyPath || !valueName)
        return RegistryResult::failure();

    // Declared outside the branch because data points into it until RegSetValueExW has run.
    std::wstring text;
    const BYTE* data = reinterpret_cast<const BYTE*>(value.data.data());
    std::size_t size = value.data.size();
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        const std::optional<std::wstring> converted = wide(value.data);
        if (!converted)
            return RegistryResult::failure();
        text = *converted;
        data = reinterpret_cast<const BYTE*>(text.c_str());
        // The terminating NUL is stored too: ab takes (2 + 1) * 2 = 6 bytes.
        size = (text.size() + 1) * sizeof(wchar_t);
    }
    // The call takes a DWORD, and the cast below would silently cut a larger size.
    if (size > MAXDWORD)
        return RegistryResult::failure();

    Key key;
    // The key is opened, not created, so a missing key fails the write.
    const bool written =
        RegOpenKeyExW(rootHandle(root), keyPath->c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, key.out())
            == ERROR_SUCCESS
        && RegSetValueExW(key.get(), valueName->c_str(), 0, value.type, data, static_cast<DWORD>(size))
               == ERROR_SUCCESS;
    return written ? RegistryResult::success() : RegistryResult::failure();
}

} // namespace quorvane
