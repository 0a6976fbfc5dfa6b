#include "game/wine_prefix_registry.h"

#include "core/atomic_file.h"
#include "game/wine_registry_file.h"
#include "game/wine_server.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace quorvane {

namespace {

namespace fs = std::filesystem;

// Wine's fixed SID of the prefix's user.
constexpr const char* kUserBranch = "REGISTRY\\User\\S-1-5-21-0-0-0-1000";
constexpr const char* kMachineBranch = "REGISTRY\\Machine";

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

enum class FileState { Missing, Invalid, Loaded };

// A registry file's text as read, and its #arch when Wine would load it.
struct LoadedFile {
    FileState state = FileState::Missing;
    std::string text;
    std::string arch;
};

LoadedFile load(const fs::path& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return {error ? FileState::Invalid : FileState::Missing, {}, {}};
    std::optional<std::string> text = readWholeFile(path);
    if (!text)
        return {FileState::Invalid, {}, {}};
    std::optional<std::string> arch = winereg::registryArch(*text);
    if (!arch)
        return {FileState::Invalid, {}, {}};
    return {FileState::Loaded, std::move(*text), std::move(*arch)};
}

std::string rootName(RootKey root, const std::string& path)
{
    std::string key = root == RootKey::CurrentUser ? "HKCU" : "HKLM";
    if (!path.empty())
        key += "\\" + path;
    return key;
}

std::string hexBytes(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

} // namespace

WinePrefixRegistry::WinePrefixRegistry(std::filesystem::path prefix)
    : prefix_(std::move(prefix))
{
}

fs::path WinePrefixRegistry::fileOf(RootKey root) const
{
    return prefix_ / (root == RootKey::CurrentUser ? "user.reg" : "system.reg");
}

std::string WinePrefixRegistry::filePath(RootKey root, const std::string& path) const
{
    if (root == RootKey::CurrentUser)
        return path;
    // Wine reads a system.reg without an #arch line as a 32-bit prefix; a missing one is
    // created with the architecture of the server.
    const LoadedFile system = load(fileOf(RootKey::LocalMachine));
    const std::string arch = system.state == FileState::Loaded ? system.arch
        : system.state == FileState::Missing                   ? defaultPrefixArch()
                                                               : std::string();
    return redirected(path, arch);
}

std::string WinePrefixRegistry::redirected(const std::string& path, const std::string& arch)
{
    if (arch != "win64")
        return path;
    const std::size_t end = path.find('\\');
    const std::string_view first = std::string_view(path).substr(0, end);
    if (!equalsIgnoringCase(first, "Software"))
        return path;
    if (end == std::string::npos)
        return path + "\\Wow6432Node";
    const std::size_t nextEnd = path.find('\\', end + 1);
    const std::string_view second = std::string_view(path).substr(end + 1, nextEnd - end - 1);
    if (equalsIgnoringCase(second, "Wow6432Node"))
        return path;
    return path.substr(0, end) + "\\Wow6432Node" + path.substr(end);
}

bool WinePrefixRegistry::serverRunning() const
{
    return wineServerRunning(prefix_);
}

bool WinePrefixRegistry::createKey(RootKey root, const std::string& path)
{
    return serverRunning() ? createKeyThroughServer(root, path) : createKeyInFile(root, path);
}

ValueQuery WinePrefixRegistry::queryValue(RootKey root, const std::string& path, const std::string& name)
{
    return serverRunning() ? queryThroughServer(root, path, name) : queryFile(root, path, name);
}

bool WinePrefixRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                  const RegistryValue& value)
{
    return serverRunning() ? setValueThroughServer(root, path, name, value)
                           : setValueInFile(root, path, name, value);
}

namespace {

// The file to edit: the existing one, or a new one when it is missing; Invalid when the file
// exists but Wine would not load it.
LoadedFile editable(const WinePrefixRegistry& registry, RootKey root)
{
    LoadedFile loaded = load(registry.fileOf(root));
    if (loaded.state != FileState::Missing)
        return loaded;
    if (root == RootKey::LocalMachine) {
        loaded.arch = defaultPrefixArch();
        loaded.text = emptyRegistryText(kMachineBranch, loaded.arch);
    } else {
        // The #arch lines of the two files must agree; without one, user.reg suits either.
        const LoadedFile system = load(registry.fileOf(RootKey::LocalMachine));
        loaded.arch = system.state == FileState::Loaded ? system.arch : "";
        loaded.text = emptyRegistryText(kUserBranch, loaded.arch);
    }
    return loaded;
}

bool store(const WinePrefixRegistry& registry, RootKey root, const std::string& text)
{
    std::error_code error;
    fs::create_directories(registry.prefix(), error);
    return replaceFileAtomically(registry.fileOf(root), text);
}

} // namespace

std::string WinePrefixRegistry::keyInFile(RootKey root, const std::string& path, const std::string& arch) const
{
    return root == RootKey::LocalMachine ? redirected(path, arch) : path;
}

bool WinePrefixRegistry::createKeyInFile(RootKey root, const std::string& path)
{
    const LoadedFile file = editable(*this, root);
    if (file.state == FileState::Invalid)
        return false;
    const std::string key = keyInFile(root, path, file.arch);
    const EditedText edited = withKey(file.text, winereg::scanForKey(file.text, winereg::foldedPath(key)), key, fileTimeNow());
    if (edited.status == RegistryEdit::Refused)
        return false;
    if (edited.status == RegistryEdit::Changed)
        return store(*this, root, edited.text);
    return file.state == FileState::Missing ? store(*this, root, file.text) : true;
}

ValueQuery WinePrefixRegistry::queryFile(RootKey root, const std::string& path, const std::string& name) const
{
    const LoadedFile file = load(fileOf(root));
    if (file.state != FileState::Loaded || name.find('\0') != std::string::npos)
        return {};
    const std::optional<WineValueData> data
        = winereg::findValue(file.text, winereg::foldedPath(keyInFile(root, path, file.arch)), name);
    if (!data)
        return {};
    return {ValueQuery::Found, toRegistryValue(*data)};
}

bool WinePrefixRegistry::setValueInFile(RootKey root, const std::string& path, const std::string& name,
                                        const RegistryValue& value)
{
    const LoadedFile file = editable(*this, root);
    if (file.state == FileState::Invalid)
        return false;
    const std::string key = keyInFile(root, path, file.arch);
    const std::u16string foldedKey = winereg::foldedPath(key);
    const winereg::KeyScan scan = winereg::scanForKey(file.text, foldedKey);
    // A value goes only into an existing key, as with the native registry.
    if (!scan.exists(foldedKey))
        return false;
    const EditedText edited = withValue(file.text, scan, key, name, toWineValueData(value), fileTimeNow());
    if (edited.status == RegistryEdit::Refused)
        return false;
    return edited.status == RegistryEdit::Changed ? store(*this, root, edited.text) : true;
}

bool WinePrefixRegistry::createKeyThroughServer(RootKey root, const std::string& path) const
{
    return runWine(prefix_, {"reg", "add", rootName(root, path), "/reg:32", "/f"}) == 0;
}

bool WinePrefixRegistry::setValueThroughServer(RootKey root, const std::string& path, const std::string& name,
                                               const RegistryValue& value) const
{
    std::vector<std::string> args{"reg", "add", rootName(root, path)};
    if (name.empty()) {
        args.push_back("/ve");
    } else {
        args.push_back("/v");
        args.push_back(name);
    }
    std::string data;
    switch (value.type) {
    case RegType::Sz:
    case RegType::ExpandSz:
        args.push_back("/t");
        args.push_back(value.type == RegType::Sz ? "REG_SZ" : "REG_EXPAND_SZ");
        data = value.data.substr(0, value.data.find('\0'));
        break;
    case RegType::Binary:
        // An empty hex text makes reg write a value of zero bytes.
        args.push_back("/t");
        args.push_back("REG_BINARY");
        data = hexBytes(value.data);
        break;
    case RegType::Dword: {
        if (value.data.size() != 4)
            return false;
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i)
            number = (number << 8) | static_cast<unsigned char>(value.data[i]);
        args.push_back("/t");
        args.push_back("REG_DWORD");
        data = std::to_string(number);
        break;
    }
    default:
        return false; // reg has no way to write these exactly
    }
    args.push_back("/d");
    args.push_back(data);
    args.push_back("/reg:32");
    args.push_back("/f");
    return runWine(prefix_, args) == 0;
}

ValueQuery WinePrefixRegistry::queryThroughServer(RootKey root, const std::string& path, const std::string& name) const
{
    std::error_code error;
    std::string folder = (fs::temp_directory_path(error) / "quorvane-reg-XXXXXX").string();
    if (error || !::mkdtemp(folder.data()))
        return {};
    const fs::path exported = fs::path(folder) / "export.reg";
    // Wine opens \\?\unix\... as the Unix path, whatever drives the prefix maps.
    std::string windowsPath = "\\\\?\\unix" + exported.string();
    for (std::size_t i = 8; i < windowsPath.size(); ++i)
        if (windowsPath[i] == '/')
            windowsPath[i] = '\\';
    ValueQuery result;
    if (runWine(prefix_, {"reg", "export", rootName(root, path), windowsPath, "/reg:32", "/y"}) == 0) {
        if (const std::optional<std::string> text = readWholeFile(exported)) {
            std::string_view utf16(*text);
            if (utf16.starts_with("\xff\xfe"))
                utf16.remove_prefix(2);
            // An export holds no NUL, so the conversion covers all of it.
            if (const std::optional<WineValueData> data = valueFromRegExport(utf16leToUtf8(utf16), name))
                result = {ValueQuery::Found, toRegistryValue(*data)};
        }
    }
    fs::remove_all(folder, error);
    return result;
}

} // namespace quorvane
