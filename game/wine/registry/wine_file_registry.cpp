#include "game/wine/registry/wine_file_registry.h"

#include "core/files/file_edit.h"
#include "core/text/letter_case.h"
#include "game/wine/prefixes/wine_prefix.h"

#include <optional>
#include <system_error>

namespace quorvane {

namespace {

namespace fs = std::filesystem;

// Wine's fixed SID of the prefix's user.
constexpr const char* kUserBranch = "REGISTRY\\User\\S-1-5-21-0-0-0-1000";
constexpr const char* kMachineBranch = "REGISTRY\\Machine";

enum class FileState { Missing, Invalid, Loaded };

// A registry file's #arch when Wine would load it.
struct LoadedFile {
    FileState state = FileState::Missing;
    std::string arch;
};

LoadedFile load(const fs::path& path)
{
    FileSnapshot snapshot;
    switch (readFile(path, snapshot)) {
    case ReadStatus::Missing:
        return {FileState::Missing, {}};
    case ReadStatus::Failed:
        return {FileState::Invalid, {}};
    case ReadStatus::Read:
        break;
    }
    std::optional<std::string> arch = winereg::registryArch(snapshot.content);
    if (!arch)
        return {FileState::Invalid, {}};
    return {FileState::Loaded, std::move(*arch)};
}

// The key's path in a file whose #arch line says `arch` (none: 32-bit).
std::string keyInFile(RootKey root, const std::string& path, const std::string& arch)
{
    return keyOf32BitView(root, path, arch == "win64" ? WineArch::Win64 : WineArch::Win32);
}

} // namespace

WineFileRegistry::WineFileRegistry(std::filesystem::path prefix)
    : prefix_(std::move(prefix))
{
}

fs::path WineFileRegistry::fileOf(RootKey root) const
{
    return prefix_ / (root == RootKey::CurrentUser ? "user.reg" : "system.reg");
}

namespace {

// The #arch of a user.reg made new: the one of system.reg.
std::string newUserFileArch(const WineFileRegistry& registry)
{
    const LoadedFile system = load(registry.fileOf(RootKey::LocalMachine));
    return system.state == FileState::Loaded ? system.arch : "";
}

} // namespace

struct WineFileRegistry::ScannedFile {
    fs::path file;
    FileSnapshot snapshot;
    std::string arch;
    std::optional<std::u16string> key; // folded
    winereg::KeyScan scan;

    // The file was found to hold the snapshot's text again.
    void proved(const FileProof& proof)
    {
        snapshot.stamp = proof.stamp;
        snapshot.readAt = proof.readAt;
    }
};

winereg::KeyScan WineFileRegistry::scanOf(const fs::path& file, std::string_view text, const std::u16string& key) const
{
    // A handler opens a key and then reads or writes it: the second access gets the very text
    // it scanned a moment before (editFile hands it over while the file provably holds it).
    if (scanned_ && scanned_->file == file && scanned_->key == key && scanned_->snapshot.content.data() == text.data()
        && scanned_->snapshot.content.size() == text.size())
        return scanned_->scan;
    return winereg::scanForKey(text, key);
}

WineFileRegistry::Change WineFileRegistry::editInFile(RootKey root, const std::string& path, const KeyEdit& edit)
{
    const fs::path file = fileOf(root);
    bool refused = false;
    std::string arch;
    std::u16string key;
    winereg::KeyScan after;
    const auto editText = [&](std::optional<std::string_view> current) -> std::optional<std::string> {
        refused = false;
        std::string created;
        if (current) {
            std::optional<std::string> fileArch = winereg::registryArch(*current);
            if (!fileArch) {
                refused = true; // never rewrite a file that Wine would not load
                return std::nullopt;
            }
            arch = std::move(*fileArch);
        } else if (root == RootKey::LocalMachine) {
            refused = true; // a prefix has one; a folder without it is no prefix to write to
            return std::nullopt;
        } else {
            // Wine makes a missing user.reg of a prefix, and so do we.
            arch = newUserFileArch(*this);
            created = emptyRegistryText(root == RootKey::LocalMachine ? kMachineBranch : kUserBranch, arch);
        }
        const std::string_view text = current ? *current : std::string_view(created);
        const std::string keyPath = keyInFile(root, path, arch);
        key = winereg::foldedPath(keyPath);
        const winereg::KeyScan scan = scanOf(file, text, key);
        EditedText edited = edit(text, scan, keyPath);
        switch (edited.status) {
        case RegistryEdit::Refused:
            refused = true;
            return std::nullopt;
        case RegistryEdit::Changed:
            after = edited.key;
            return std::move(edited.text);
        case RegistryEdit::Unchanged:
            break;
        }
        after = scan;
        return current ? std::nullopt : std::optional<std::string>(std::move(created));
    };
    // The prefix is the player's: our lock lives elsewhere.
    EditResult result =
        editFile(file, editText, WritePolicy::InPlaceWhenLinked,
                 scanned_ && scanned_->file == file ? &scanned_->snapshot : nullptr, LockPlace::PrivateFolder);
    if (refused)
        return Change::Failed;
    if (!result.ok())
        return Change::Unwritable;
    if (result.file) {
        scanned_ = std::make_shared<ScannedFile>(ScannedFile{file, std::move(*result.file), arch, key, after});
    } else if (result.knownProof) {
        // The edit ran on the remembered text.
        scanned_->proved(*result.knownProof);
        scanned_->arch = arch;
        scanned_->key = key;
        scanned_->scan = after;
    }
    return result.status == EditStatus::Written ? Change::Written : Change::None;
}

WineFileRegistry::Change WineFileRegistry::createKey(RootKey root, const std::string& path)
{
    return editInFile(root, path, [](std::string_view text, const winereg::KeyScan& scan, const std::string& key) {
        return withKey(text, scan, key, fileTimeNow());
    });
}

WineFileRegistry::Change WineFileRegistry::setValue(RootKey root, const std::string& path, const std::string& name,
                                                    const RegistryValue& value)
{
    return editInFile(root, path, [&](std::string_view text, const winereg::KeyScan& scan, const std::string& key) {
        // A value goes only into an existing key, as with the native registry.
        if (!scan.exists(winereg::foldedPath(key)))
            return EditedText{RegistryEdit::Refused, {}, {}};
        return withValue(text, scan, key, name, toWineValueData(value), fileTimeNow());
    });
}

ValueQuery WineFileRegistry::queryValue(RootKey root, const std::string& path, const std::string& name) const
{
    if (name.find('\0') != std::string::npos)
        return {};
    const fs::path file = fileOf(root);
    const bool remembered = scanned_ && scanned_->file == file;
    if (!remembered || !isSettled(scanned_->snapshot) || stampOf(file) != scanned_->snapshot.stamp) {
        // A file changed within one tick of the file clock may keep its stamp: only the bytes
        // tell whether the remembered scan still holds.
        if (const std::optional<FileProof> proof =
                remembered ? proveContent(file, scanned_->snapshot.content) : std::nullopt) {
            scanned_->proved(*proof);
        } else {
            FileSnapshot snapshot;
            if (readFile(file, snapshot) != ReadStatus::Read)
                return {};
            std::optional<std::string> arch = winereg::registryArch(snapshot.content);
            if (!arch)
                return {};
            scanned_ = std::make_shared<ScannedFile>(ScannedFile{file, std::move(snapshot), std::move(*arch), {}, {}});
        }
    }
    ScannedFile& scanned = *scanned_;
    const std::u16string key = winereg::foldedPath(keyInFile(root, path, scanned.arch));
    if (scanned.key != key) {
        scanned.scan = winereg::scanForKey(scanned.snapshot.content, key);
        scanned.key = key;
    }
    const std::optional<WineValueData> data = winereg::findValue(scanned.snapshot.content, scanned.scan, name);
    if (!data)
        return {};
    return {ValueQuery::Found, toRegistryValue(*data), {}};
}

} // namespace quorvane
