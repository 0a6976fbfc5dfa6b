/*
 * Keeps one key open at a time for a caller and turns the back end's answers into text or
 * exceptions. OpenKey only records the normalised path. The first read or write then carries the
 * pending open to the back end, and CloseKey sends it alone when no access has done so. openKey_
 * tells whether a key is open and keyOpened_ whether the back end has been asked for it, so the
 * two have to change together.
 */
#include "game/registry_access.h"

namespace quorvane {

namespace {

// The fixed message, and on a line of its own the back end's reason when it gave one.
std::string message(const char* format, const std::string& name, const std::string& reason = {})
{
    std::string text = format;
    // The format must contain %s: without it find gives npos and replace throws. The inserted name
    // is not searched again, so a %s inside it stays as it is.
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

// The text of what the back end found for the value `name`, with ReadString's errors.
std::string stringOf(const ValueQuery& query, const std::string& name)
{
    if (query.status == ValueQuery::Missing)
        return {};
    if (query.status == ValueQuery::Unreadable)
        throw ERegistryUnreadable(message("Failed to get data for '%s'", name, query.reason));
    // Tested before the type, so a value without data gives the empty text whatever its type, with
    // no type error.
    if (query.value.data.empty())
        return {};
    if (query.value.type != RegType::Sz && query.value.type != RegType::ExpandSz)
        throw ERegistryException(message("Invalid data type for '%s'", name));
    return query.value.data;
}

} // namespace

TRegistry::TRegistry(RegistryBackend& backend)
    : backend_(&backend)
{
}

TRegistry::TRegistry(TRegistry&& other) noexcept
    : backend_(other.backend_)
    , root_(other.root_)
    , openKey_(std::move(other.openKey_))
    , keyOpened_(other.keyOpened_)
{
    // A moved-from optional still holds a value, so without this the destructor of other could
    // create the key as well.
    other.openKey_.reset();
}

TRegistry::~TRegistry()
{
    // The pending open may be made here, and an exception that left a destructor would end the
    // program.
    try {
        CloseKey();
    } catch (...) {
    }
}

void TRegistry::setRootKey(RootKey root)
{
    // The close comes before root_ changes, because a pending open belongs under the old root.
    if (root != root_)
        CloseKey();
    root_ = root;
}

bool TRegistry::OpenKey(const std::string& key)
{
    CloseKey();
    openKey_ = normalisedPath(key);
    keyOpened_ = false;
    return true;
}

void TRegistry::CloseKey()
{
    if (openKey_ && !keyOpened_) {
        // Set before the call, so that when createKey throws, a later CloseKey, such as the
        // destructor's, does not try again.
        keyOpened_ = true;
        backend_->createKey(root_, *openKey_);
    }
    openKey_.reset();
}

std::string TRegistry::ReadString(const std::string& name)
{
    if (!openKey_)
        return {};
    const ValueQuery query = keyOpened_ ? backend_->queryValue(root_, *openKey_, name)
                                        : backend_->createKeyAndQueryValue(root_, *openKey_, name);
    keyOpened_ = true;
    return stringOf(query, name);
}

std::string TRegistry::textOf(const ValueQuery& query, const std::string& name)
{
    return stringOf(query, name);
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
        throw ERegistryException(message("Failed to set data for '%s'", name));
    const RegistryResult written = keyOpened_ ? backend_->setValue(root_, *openKey_, name, value)
                                              : backend_->createKeyAndSetValue(root_, *openKey_, name, value);
    keyOpened_ = true;
    if (!written)
        throw ERegistryException(message("Failed to set data for '%s'", name, written.reason));
}

} // namespace quorvane
