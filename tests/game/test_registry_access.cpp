/*
 * Checks which calls a TRegistry makes on its back end and what it reports when one of them fails.
 * The tests run a few operations over an in-memory back end, then compare the exception's text or
 * the recorded calls. OpenKey only notes the key: the first read or write carries the open along,
 * and a key left without an access is opened once it is closed, replaced or its object ends.
 */
#include "support/memory_registry.h"
#include "game/registry_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quorvane;

namespace {

// Returns "(no error)" when the action ends normally, so an exception that fails to come shows up
// as a text mismatch. Exceptions of other types pass through to the test.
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
        {"write", true,
         [&](MemoryRegistry& m) { m.failWrites(RootKey::CurrentUser, key, "wine: could not load helper"); },
         [](TRegistry& r) { r.WriteBinaryData("Battle.net gateways", "x"); },
         "Failed to set data for 'Battle.net gateways'\nwine: could not load helper"},
        {"read", true, [&](MemoryRegistry& m) { m.failReads(RootKey::CurrentUser, key, "no reply within 15 s"); },
         [](TRegistry& r) { r.ReadString("Server List"); },
         "Failed to get data for 'Server List'\nno reply within 15 s"},
        {"open, then write", false,
         [&](MemoryRegistry& m) { m.failCreate(RootKey::CurrentUser, key, "the file is read-only"); },
         [](TRegistry& r) { r.WriteString("Server List", "x"); },
         "Failed to set data for 'Server List'\nthe file is read-only"},
        {"write, no reason", true, [&](MemoryRegistry& m) { m.failWrites(RootKey::CurrentUser, key); },
         [](TRegistry& r) { r.WriteString("Server List", "x"); }, "Failed to set data for 'Server List'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryRegistry memory;
        // With a value stored, the read case can fail only through the injected fault; a missing
        // value would read as an empty string without an exception.
        if (c.keyExists)
            memory.put(RootKey::CurrentUser, key, "Server List", {RegType::Sz, "kept"});
        c.fault(memory);
        TRegistry registry(memory);
        // Stands outside messageOf because it must not throw, even in the case whose key cannot be
        // created: that reason comes out of the later write.
        registry.OpenKey("\\" + key);
        EXPECT_EQ(messageOf([&] { c.access(registry); }), c.message);
    }
}

namespace {

// Records which back-end call each TRegistry operation makes.
class RecordingRegistry : public MemoryRegistry {
public:
    std::vector<std::string> calls;

    RegistryResult createKey(RootKey root, const std::string& path) override
    {
        // Logged before forwarding, so that a combined call stands in the list ahead of the single
        // calls it is made of. The root is not logged.
        calls.push_back("createKey " + path);
        return MemoryRegistry::createKey(root, path);
    }
    ValueQuery queryValue(RootKey root, const std::string& path, const std::string& name) override
    {
        calls.push_back("queryValue " + name);
        return MemoryRegistry::queryValue(root, path, name);
    }
    RegistryResult setValue(RootKey root, const std::string& path, const std::string& name,
                            const RegistryValue& value) override
    {
        calls.push_back("setValue " + name);
        return MemoryRegistry::setValue(root, path, name, value);
    }
    ValueQuery createKeyAndQueryValue(RootKey root, const std::string& path, const std::string& name) override
    {
        calls.push_back("createKeyAndQueryValue " + path + " " + name);
        // RegistryBackend's version works through createKey and queryValue. Both are virtual and
        // come back to the overrides above, so one combined read logs three entries.
        return RegistryBackend::createKeyAndQueryValue(root, path, name);
    }
    RegistryResult createKeyAndSetValue(RootKey root, const std::string& path, const std::string& name,
                                        const RegistryValue& value) override
    {
        calls.push_back("createKeyAndSetValue " + path + " " + name);
        return RegistryBackend::createKeyAndSetValue(root, path, name, value);
    }
};

} // namespace

// The open goes to the back end with the first access, so that a back end behind another program
// needs one round trip per handler; a key closed without an access is opened on its own, once.
TEST(RegistryAccess, TheOpenTravelsWithTheFirstAccess)
{
    using Calls = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(RecordingRegistry&)> use;
        Calls calls;
    };
    const Case cases[] = {
        {"open, read, close",
         [](RecordingRegistry& b) {
             TRegistry r(b);
             // The path reaches the back end as A\B, without its outer backslashes. The close
             // below adds no call, because the read has already opened the key.
             r.OpenKey("\\A\\B\\");
             r.ReadString("v");
             r.CloseKey();
         },
         {"createKeyAndQueryValue A\\B v", "createKey A\\B", "queryValue v"}},
        {"open, two writes, then the object ends",
         [](RecordingRegistry& b) {
             TRegistry r(b);
             r.OpenKey("\\A");
             r.WriteString("v", "x");
             r.WriteBinaryData("w", "y");
         },
         {"createKeyAndSetValue A v", "createKey A", "setValue v", "setValue w"}},
        {"open and close without access",
         [](RecordingRegistry& b) {
             TRegistry r(b);
             r.OpenKey("\\A");
             r.CloseKey();
             r.CloseKey();
         },
         {"createKey A"}},
        {"another key, another root, the end of a moved object",
         [](RecordingRegistry& b) {
             TRegistry r(b);
             r.OpenKey("\\A");
             r.OpenKey("\\B");
             r.setRootKey(RootKey::LocalMachine);
             r.OpenKey("\\C");
             // The move hands over the pending open of C. Both objects end here, yet createKey C
             // may appear only once, so the moved-from one must have nothing left to open.
             TRegistry moved(std::move(r));
         },
         {"createKey A", "createKey B", "createKey C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRegistry backend;
        // The TRegistry lives inside the lambda, so calls made by its destructor are in the list
        // before the comparison.
        c.use(backend);
        EXPECT_EQ(backend.calls, c.calls);
    }
}
