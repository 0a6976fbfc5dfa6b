#include "game/wine_prefix_registry.h"

#include "core/atomic_file.h"
#include "game/wine_helper.h"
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

struct LoadedFile {
    FileState state = FileState::Missing;
    std::optional<WineRegistryFile> file;
};

LoadedFile load(const fs::path& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return {error ? FileState::Invalid : FileState::Missing, std::nullopt};
    const std::optional<std::string> text = readWholeFile(path);
    if (!text)
        return {FileState::Invalid, std::nullopt};
    std::optional<WineRegistryFile> file = WineRegistryFile::parse(*text);
    if (!file)
        return {FileState::Invalid, std::nullopt};
    return {FileState::Loaded, std::move(file)};
}

} // namespace

WinePrefixRegistry::WinePrefixRegistry(std::filesystem::path prefix)
    : prefix_(std::move(prefix))
{
}

WinePrefixRegistry::~WinePrefixRegistry()
{
    try {
        openPendingKey();
    } catch (...) {
    }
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
    const std::string arch = system.state == FileState::Loaded ? system.file->arch()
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

// While a server runs, opening a key waits for the read or write that follows, so that the helper
// opens it and does that access in one run: one Wine process per click. A key that no access
// follows is opened on its own before the next call and at the end.
bool WinePrefixRegistry::createKey(RootKey root, const std::string& path)
{
    openPendingKey();
    if (serverRunning()) {
        pendingKey_ = WineRegistryKey{root, path};
        return true;
    }
    bool created = createKeyInFile(root, path);
    // A server that started meanwhile may hold the file as it was.
    if (created && serverRunning())
        created = createKeyThroughServer(root, path);
    return created;
}

ValueQuery WinePrefixRegistry::queryValue(RootKey root, const std::string& path, const std::string& name)
{
    const bool pending = takePendingKey(root, path);
    if (serverRunning())
        return queryThroughServer(root, path, name); // the helper opens the key as well
    if (pending)
        createKeyInFile(root, path);
    return queryFile(root, path, name);
}

bool WinePrefixRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                  const RegistryValue& value)
{
    const bool pending = takePendingKey(root, path);
    if (serverRunning())
        return setValueThroughServer(root, path, name, value);
    if (pending && !createKeyInFile(root, path))
        return false;
    bool written = setValueInFile(root, path, name, value);
    // A server that started between our check and the file's replacement may have loaded the old
    // file and would write it back at its next save: give it the value too.
    if (written && serverRunning())
        written = setValueThroughServer(root, path, name, value);
    return written;
}

bool WinePrefixRegistry::takePendingKey(RootKey root, const std::string& path)
{
    if (pendingKey_ && pendingKey_->root == root && pendingKey_->path == path) {
        pendingKey_.reset();
        return true;
    }
    openPendingKey();
    return false;
}

void WinePrefixRegistry::openPendingKey()
{
    if (!pendingKey_)
        return;
    const WineRegistryKey key = std::move(*pendingKey_);
    pendingKey_.reset();
    if (serverRunning())
        createKeyThroughServer(key.root, key.path);
    else
        createKeyInFile(key.root, key.path);
}

namespace {

// The file to edit: the existing one, or a new one when it is missing; nothing when the file
// exists but Wine would not load it.
std::optional<WineRegistryFile> editable(const WinePrefixRegistry& registry, RootKey root, bool& isNew)
{
    LoadedFile loaded = load(registry.fileOf(root));
    isNew = loaded.state == FileState::Missing;
    if (loaded.state == FileState::Loaded)
        return std::move(loaded.file);
    if (loaded.state == FileState::Invalid)
        return std::nullopt;
    if (root == RootKey::LocalMachine)
        return WineRegistryFile::empty(kMachineBranch, defaultPrefixArch());
    // The #arch lines of the two files must agree; without one, user.reg suits either.
    const LoadedFile system = load(registry.fileOf(RootKey::LocalMachine));
    return WineRegistryFile::empty(kUserBranch, system.state == FileState::Loaded ? system.file->arch() : "");
}

bool store(const WinePrefixRegistry& registry, RootKey root, const WineRegistryFile& file)
{
    std::error_code error;
    fs::create_directories(registry.prefix(), error);
    return replaceFileAtomically(registry.fileOf(root), file.text());
}

} // namespace

std::string WinePrefixRegistry::keyInFile(RootKey root, const std::string& path, const WineRegistryFile& file) const
{
    return root == RootKey::LocalMachine ? redirected(path, file.arch()) : path;
}

bool WinePrefixRegistry::createKeyInFile(RootKey root, const std::string& path)
{
    bool isNew = false;
    std::optional<WineRegistryFile> file = editable(*this, root, isNew);
    if (!file)
        return false;
    const bool added = file->addKey(keyInFile(root, path, *file), fileTimeNow());
    return (added || isNew) ? store(*this, root, *file) : true;
}

ValueQuery WinePrefixRegistry::queryFile(RootKey root, const std::string& path, const std::string& name) const
{
    const LoadedFile loaded = load(fileOf(root));
    if (loaded.state != FileState::Loaded)
        return {};
    const std::optional<WineValueData> data = loaded.file->value(keyInFile(root, path, *loaded.file), name);
    if (!data)
        return {};
    return {ValueQuery::Found, toRegistryValue(*data)};
}

bool WinePrefixRegistry::setValueInFile(RootKey root, const std::string& path, const std::string& name,
                                        const RegistryValue& value)
{
    bool isNew = false;
    std::optional<WineRegistryFile> file = editable(*this, root, isNew);
    if (!file)
        return false;
    const std::string key = keyInFile(root, path, *file);
    // A value goes only into an existing key, as with the native registry.
    if (!file->hasKey(key))
        return false;
    const bool changed = file->setValue(key, name, toWineValueData(value), fileTimeNow());
    return changed ? store(*this, root, *file) : true;
}

bool WinePrefixRegistry::createKeyThroughServer(RootKey root, const std::string& path) const
{
    const std::optional<HelperReply> reply = helperOpenKey(prefix_, {root, path});
    return reply && reply->opened == 0;
}

bool WinePrefixRegistry::setValueThroughServer(RootKey root, const std::string& path, const std::string& name,
                                               const RegistryValue& value) const
{
    const std::optional<HelperReply> reply = helperWriteValue(prefix_, {root, path}, name, value);
    return reply && reply->opened == 0 && reply->status == 0;
}

ValueQuery WinePrefixRegistry::queryThroughServer(RootKey root, const std::string& path, const std::string& name) const
{
    constexpr std::uint32_t kFileNotFound = 2;
    const std::optional<HelperReply> reply = helperReadValue(prefix_, {root, path}, name);
    if (!reply || reply->opened != 0 || reply->status == kFileNotFound)
        return {};
    if (reply->status != 0)
        return {ValueQuery::Unreadable, {}};
    return {ValueQuery::Found, reply->value};
}

} // namespace quorvane
