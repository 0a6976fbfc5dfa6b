#include "game/registry_access.h"

namespace quorvane {

namespace {

// The fixed message, and on a line of its own the back end's reason when it gave one.
std::string message(const char* format, const std::string& name, const std::string& reason = {})
{
    std::string text = format;
    text.replace(text.find("%s"), 2, name);
    if (!reason.empty())
        text += "\n" + reason;
    return text;
}

std::string normalisedPath(std::string key)
{
    while (!key.empty() && key.front() == '\\')
        key.erase(key.begin());
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    return key;
}

} // namespace

TRegistry::TRegistry(RegistryBackend& backend)
    : backend_(backend)
{
}

void TRegistry::setRootKey(RootKey root)
{
    if (root != root_)
        CloseKey();
    root_ = root;
}

bool TRegistry::OpenKey(const std::string& key)
{
    CloseKey();
    std::string path = normalisedPath(key);
    RegistryResult opened = backend_.createKey(root_, path);
    if (!opened) {
        openFailure_ = std::move(opened.reason);
        return false;
    }
    openKey_ = std::move(path);
    return true;
}

void TRegistry::CloseKey()
{
    openKey_.reset();
    openFailure_.clear();
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (!openKey_)
        return {};
    const ValueQuery query = backend_.queryValue(root_, *openKey_, name);
    if (query.status == ValueQuery::Missing)
        return {};
    if (query.status == ValueQuery::Unreadable)
        throw ERegistryException(message("Failed to get data for '%s'", name, query.reason));
    if (query.value.data.empty())
        return {};
    if (query.value.type != RegType::Sz && query.value.type != RegType::ExpandSz)
        throw ERegistryException(message("Invalid data type for '%s'", name));
    return query.value.data;
}

void TRegistry::WriteString(const std::string& name, const std::string& text)
{
    write(name, RegistryValue{RegType::Sz, text});
}

void TRegistry::WriteBinaryData(const std::string& name, const std::string& bytes)
{
    write(name, RegistryValue{RegType::Binary, bytes});
}

void TRegistry::write(const std::string& name, const RegistryValue& value)
{
    if (!openKey_)
        throw ERegistryException(message("Failed to set data for '%s'", name, openFailure_));
    const RegistryResult written = backend_.setValue(root_, *openKey_, name, value);
    if (!written)
        throw ERegistryException(message("Failed to set data for '%s'", name, written.reason));
}

} // namespace quorvane
