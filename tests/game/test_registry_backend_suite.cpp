/*
 * Runs one set of read and write checks against the back ends that a RegistryBackendMaker
 * supplies; the in-memory one is plugged in at the end. The tests use two ways in: opened(root)
 * gives a registry object open on Software\Battle.Net\Configuration, while backend() reaches the
 * stored data directly. Writing through one and reading through the other shows the exact type and
 * bytes stored, and that names match whatever their case.
 */
#include "support/registry_backend_suite.h"

#include "support/memory_registry.h"

TEST_P(RegistryBackendSuite, OpenKeyCreatesTheKeyEvenForAReader)
{
    using namespace quorvane;
    for (RootKey root : {RootKey::CurrentUser, RootKey::LocalMachine}) {
        EXPECT_EQ(opened(root)->ReadString("Server List"), "");
        // The key exists now: a value can go into it without another open.
        EXPECT_TRUE(backend().setValue(root, "Software\\Battle.Net\\Configuration", "x", {RegType::Sz, "y"}));
        EXPECT_EQ(opened(root)->ReadString("X"), "y");
    }
}

TEST_P(RegistryBackendSuite, StringsRoundTrip)
{
    using namespace quorvane;
    for (const std::string text : {"server.example:6112", "Zürich ü € 𝄞", " spaced ", "quote \" back \\ [x]", ""}) {
        SCOPED_TRACE(text);
        opened(RootKey::LocalMachine)->WriteString("Server List", text);
        EXPECT_EQ(opened(RootKey::LocalMachine)->ReadString("server list"), text);
        // An empty text reads as "" just like a missing value, so only this direct query proves
        // that it was stored.
        const ValueQuery query =
            backend().queryValue(RootKey::LocalMachine, "software\\battle.net\\CONFIGURATION", "Server List");
        EXPECT_EQ(query.status, ValueQuery::Found);
        EXPECT_EQ(query.value, (RegistryValue{RegType::Sz, text}));
    }
}

TEST_P(RegistryBackendSuite, BinaryDataRoundTripsExactly)
{
    using namespace quorvane;
    std::string everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += static_cast<char>(255 - i);
    // The length of 9 keeps the NULs, as the constructor would otherwise stop after 1001. The
    // literal is split because \001 would be read as one octal escape. The empty string comes last
    // and must replace the nine bytes before it.
    for (const std::string& bytes : {everyByte,
                                     std::string("1001\0"
                                                 "01\0\0",
                                                 9),
                                     std::string()}) {
        opened(RootKey::CurrentUser)->WriteBinaryData("Battle.net gateways", bytes);
        const ValueQuery query =
            backend().queryValue(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration", "Battle.net gateways");
        EXPECT_EQ(query.status, ValueQuery::Found);
        EXPECT_EQ(query.value, (RegistryValue{RegType::Binary, bytes}));
    }
}

// Sizes far beyond any fixed read buffer: the data are fetched at the size the value has.
TEST_P(RegistryBackendSuite, LongValuesRoundTrip)
{
    using namespace quorvane;
    std::string bytes(70000, '\0');
    // The pattern repeats after 251 bytes, a prime, so a block of a power-of-two size that is lost
    // or fetched twice shifts the data and fails the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    std::string text;
    while (text.size() < 5000)
        text += "gateway.example \u00E9\u20AC ";
    auto registry = opened(RootKey::CurrentUser);
    registry->WriteBinaryData("Battle.net gateways", bytes);
    registry->WriteString("Server List", text);
    EXPECT_EQ(
        backend().queryValue(RootKey::CurrentUser, "Software\\Battle.Net\\Configuration", "Battle.net gateways").value,
        (RegistryValue{RegType::Binary, bytes}));
    EXPECT_EQ(opened(RootKey::CurrentUser)->ReadString("Server List"), text);
}

TEST_P(RegistryBackendSuite, ReadsStringTypesAndRefusesOthers)
{
    using namespace quorvane;
    // The returned object ends at this semicolon, which carries out its pending open and so
    // creates the key; without it the direct writes below would fail.
    opened(RootKey::LocalMachine);
    const std::string key = "Software\\Battle.Net\\Configuration";
    ASSERT_TRUE(backend().setValue(RootKey::LocalMachine, key, "Expand", {RegType::ExpandSz, "%ProgramFiles%\\x"}));
    ASSERT_TRUE(backend().setValue(RootKey::LocalMachine, key, "Binary", {RegType::Binary, "abc"}));
    ASSERT_TRUE(backend().setValue(RootKey::LocalMachine, key, "Dword", {RegType::Dword, std::string("\1\0\0\0", 4)}));
    ASSERT_TRUE(backend().setValue(RootKey::LocalMachine, key, "Empty binary", {RegType::Binary, ""}));

    auto registry = opened(RootKey::LocalMachine);
    EXPECT_EQ(registry->ReadString("Expand"), "%ProgramFiles%\\x");
    EXPECT_EQ(messageOf([&] { registry->ReadString("Binary"); }), "Invalid data type for 'Binary'");
    EXPECT_EQ(messageOf([&] { registry->ReadString("Dword"); }), "Invalid data type for 'Dword'");
    EXPECT_EQ(registry->ReadString("Empty binary"), ""); // no data: no type check
    EXPECT_EQ(registry->ReadString("Missing"), "");
    // ReadString turns a missing value into "", but the back end tells the two apart. It reports a
    // missing key the same way as a missing value.
    EXPECT_EQ(backend().queryValue(RootKey::LocalMachine, key, "Missing").status, ValueQuery::Missing);
    EXPECT_EQ(backend().queryValue(RootKey::LocalMachine, "Software\\No Such Key", "Binary").status,
              ValueQuery::Missing);

    // A string write replaces a value of another type.
    registry->WriteString("Binary", "now text");
    EXPECT_EQ(registry->ReadString("Binary"), "now text");
}

TEST_P(RegistryBackendSuite, WritesNeedAnOpenKey)
{
    using namespace quorvane;
    TRegistry registry(backend());
    EXPECT_EQ(messageOf([&] { registry.WriteString("Server List", "x"); }), "Failed to set data for 'Server List'");
    EXPECT_EQ(messageOf([&] { registry.WriteBinaryData("Battle.net gateways", "x"); }),
              "Failed to set data for 'Battle.net gateways'");
    EXPECT_EQ(registry.ReadString("Server List"), "");
    // Creates another key under the same root first, so that the refusal below concerns the path
    // alone: setValue does not create a key that is not there.
    opened(RootKey::CurrentUser);
    EXPECT_FALSE(backend().setValue(RootKey::CurrentUser, "Software\\Never\\Created", "x", {RegType::Sz, "y"}));
}

INSTANTIATE_TEST_SUITE_P(Memory, RegistryBackendSuite,
                         ::testing::Values(RegistryBackendMaker{
                             "Memory",
                             [] {
                                 // Each call makes a new registry. The second member, which holds
                                 // the clean-up action in the Win32 maker, stays empty because
                                 // this data ends with its object.
                                 return BackendUnderTest{std::make_unique<quorvane::MemoryRegistry>(), {}};
                             }}),
                         backendMakerName);
