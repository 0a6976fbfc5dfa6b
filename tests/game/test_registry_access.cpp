#include "support/memory_registry.h"
#include "game/registry_access.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;

namespace {

std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ERegistryException& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST(RegistryAccess, WriteWithoutOpenKeyFails)
{
    MemoryRegistry memory;
    TRegistry registry(memory);
    EXPECT_THROW(registry.WriteString("Server List", "x"), ERegistryException);
}

// A back end's reason follows the fixed message on a line of its own; without one the message is
// the fixed text alone.
TEST(RegistryAccess, BackEndReasonFollowsTheMessage)
{
    const std::string key = "Software\\Battle.Net\\Configuration";
    struct Case {
        const char* name;
        bool keyExists;
        std::function<void(MemoryRegistry&)> fault;
        std::function<void(TRegistry&)> access;
        std::string message;
    };
    const Case cases[] = {
        {"write", true, [&](MemoryRegistry& m) { m.failWrites(RootKey::CurrentUser, key, "wine: could not load helper"); },
         [](TRegistry& r) { r.WriteBinaryData("Battle.net gateways", "x"); },
         "Failed to set data for 'Battle.net gateways'\nwine: could not load helper"},
        {"read", true, [&](MemoryRegistry& m) { m.failReads(RootKey::CurrentUser, key, "no reply within 15 s"); },
         [](TRegistry& r) { r.ReadString("Server List"); }, "Failed to get data for 'Server List'\nno reply within 15 s"},
        {"open, then write", false, [&](MemoryRegistry& m) { m.failCreate(RootKey::CurrentUser, key, "the file is read-only"); },
         [](TRegistry& r) { r.WriteString("Server List", "x"); }, "Failed to set data for 'Server List'\nthe file is read-only"},
        {"write, no reason", true, [&](MemoryRegistry& m) { m.failWrites(RootKey::CurrentUser, key); },
         [](TRegistry& r) { r.WriteString("Server List", "x"); }, "Failed to set data for 'Server List'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRegistry memory;
        if (c.keyExists)
            memory.put(RootKey::CurrentUser, key, "Server List", {RegType::Sz, "kept"});
        c.fault(memory);
        TRegistry registry(memory);
        registry.OpenKey("\\" + key);
        EXPECT_EQ(messageOf([&] { c.access(registry); }), c.message);
    }
}
