#ifdef _WIN32

#include "support/registry_backend_suite.h"

#include "game/win32/win32_registry.h"

#include <windows.h>
#include <sddl.h>

#include <string>

using namespace quorvane;

namespace {

constexpr const char* kScratchParent = "Software\\QuorvaneTest";

// A fresh key under Software\QuorvaneTest of both roots for each test, so that a test never
// touches the game's own keys.
std::string scratchName()
{
    static int count = 0;
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) + "-"
           + std::to_string(++count);
}

void deleteScratch(const std::string& name)
{
    // Both views: a faulty back end may have written to the 64-bit one.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            HKEY parent = nullptr;
            if (RegOpenKeyExA(root, kScratchParent, 0, KEY_ALL_ACCESS | view, &parent) == ERROR_SUCCESS) {
                RegDeleteTreeA(parent, name.c_str());
                RegCloseKey(parent);
            }
            RegDeleteKeyExA(root, kScratchParent, view, 0); // fails while another test's key is there
        }
    }
}

BackendUnderTest makeScratchBackend()
{
    const std::string name = scratchName();
    return {std::make_unique<Win32Registry>(std::string(kScratchParent) + "\\" + name),
            [name] { deleteScratch(name); }};
}

INSTANTIATE_TEST_SUITE_P(Win32, RegistryBackendSuite,
                         ::testing::Values(RegistryBackendMaker{"Win32", makeScratchBackend}), backendMakerName);

class Win32Registry32BitView : public ::testing::Test {
protected:
    void TearDown() override { deleteScratch(name_); }

    std::string name_ = scratchName();
    std::string base_ = std::string(kScratchParent) + "\\" + name_;
    Win32Registry registry_{base_};

    // The value as a program of the given view reads it with the ANSI functions; "<missing>" when
    // the key or value is not there.
    static std::string readAnsi(HKEY root, const std::string& path, const char* name, REGSAM view)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
            return "<missing>";
        char buffer[256] = {};
        DWORD size = sizeof buffer - 1;
        const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::string(buffer) : "<missing>";
    }
};

// The game is a 32-bit program: its HKLM\Software is the 64-bit view's Software\Wow6432Node,
// while HKCU\Software is shared by both views.
TEST_F(Win32Registry32BitView, WritesWhereThe32BitGameLooks)
{
    ASSERT_TRUE(registry_.createKey(RootKey::LocalMachine, "X"));
    ASSERT_TRUE(registry_.setValue(RootKey::LocalMachine, "X", "Program", {RegType::Sz, "game.exe"}));
    ASSERT_TRUE(registry_.createKey(RootKey::CurrentUser, "X"));
    ASSERT_TRUE(registry_.setValue(RootKey::CurrentUser, "X", "Program", {RegType::Sz, "user.exe"}));

    const std::string redirected = "Software\\Wow6432Node\\QuorvaneTest\\" + name_ + "\\X";
    EXPECT_EQ(readAnsi(HKEY_LOCAL_MACHINE, base_ + "\\X", "Program", KEY_WOW64_32KEY), "game.exe");
    EXPECT_EQ(readAnsi(HKEY_LOCAL_MACHINE, redirected, "Program", KEY_WOW64_64KEY), "game.exe");
    EXPECT_EQ(readAnsi(HKEY_LOCAL_MACHINE, base_ + "\\X", "Program", KEY_WOW64_64KEY), "<missing>");
    EXPECT_EQ(readAnsi(HKEY_CURRENT_USER, base_ + "\\X", "Program", KEY_WOW64_64KEY), "user.exe");

    // And the other way: what the game wrote in its view is what we read.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, redirected.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Server List", 0, REG_SZ, reinterpret_cast<const BYTE*>("legacy.example"), 15);
    RegCloseKey(key);
    const ValueQuery query = registry_.queryValue(RootKey::LocalMachine, "x", "server list");
    EXPECT_EQ(query.status, ValueQuery::Found);
    EXPECT_EQ(query.value, (RegistryValue{RegType::Sz, "legacy.example"}));
}

// Our text goes in through the wide functions; the game reads it through the ANSI ones, in the
// ANSI code page, and what it stores that way reads back as the same characters.
TEST_F(Win32Registry32BitView, TheGameReadsOurTextInItsCodePage)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the expected bytes are those of code page 1252";
    ASSERT_TRUE(registry_.createKey(RootKey::CurrentUser, ""));
    ASSERT_TRUE(registry_.setValue(RootKey::CurrentUser, "", "Z\u00FCrich", {RegType::Sz, "\u00C4rger \u20AC"}));
    EXPECT_EQ(readAnsi(HKEY_CURRENT_USER, base_, "Z\xFCrich", KEY_WOW64_32KEY), "\xC4rger \x80");

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, base_.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    RegSetValueExA(key, "ansi", 0, REG_SZ, reinterpret_cast<const BYTE*>("caf\xE9"), 5);
    RegCloseKey(key);
    EXPECT_EQ(registry_.queryValue(RootKey::CurrentUser, "", "ANSI").value.data, "caf\u00E9");
}

// Text ends at its first NUL, also when a writer stored more after it, or none at all.
TEST_F(Win32Registry32BitView, TextEndsAtItsFirstNul)
{
    ASSERT_TRUE(registry_.createKey(RootKey::CurrentUser, ""));
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, std::wstring(base_.begin(), base_.end()).c_str(), 0, KEY_SET_VALUE, &key),
        ERROR_SUCCESS);
    const wchar_t twoParts[] = L"first\0second";
    RegSetValueExW(key, L"two", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(twoParts), sizeof twoParts);
    RegSetValueExW(key, L"unended", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 3 * sizeof(wchar_t));
    RegCloseKey(key);
    EXPECT_EQ(registry_.queryValue(RootKey::CurrentUser, "", "two").value, (RegistryValue{RegType::ExpandSz, "first"}));
    EXPECT_EQ(registry_.queryValue(RootKey::CurrentUser, "", "unended").value, (RegistryValue{RegType::Sz, "abc"}));
}

// A user who may read a key but not change it (HKLM for one who is not an administrator): the
// key opens for reading, so "Run" finds the game's command line; a write then fails.
class Win32RegistryReadOnlyKey : public Win32Registry32BitView {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registry_.createKey(RootKey::LocalMachine, "Game"));
        ASSERT_TRUE(registry_.setValue(RootKey::LocalMachine, "Game", "Program", {RegType::Sz, "C:\\game.exe"}));
        ASSERT_TRUE(setAccess("D:P(A;;KR;;;WD)")); // everyone: read only
        HKEY probe = nullptr;
        const LONG result =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, (base_ + "\\Game").c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &probe);
        if (result == ERROR_SUCCESS) {
            RegCloseKey(probe);
            GTEST_SKIP() << "this system does not enforce the key's access list";
        }
    }
    void TearDown() override
    {
        setAccess("D:(A;;KA;;;WD)");
        Win32Registry32BitView::TearDown();
    }

    bool setAccess(const char* sddl)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (base_ + "\\Game").c_str(), 0, WRITE_DAC | KEY_WOW64_32KEY, &key)
            != ERROR_SUCCESS)
            return false;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        bool done = ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr)
                    && RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
        LocalFree(descriptor);
        RegCloseKey(key);
        return done;
    }
};

TEST_F(Win32RegistryReadOnlyKey, OpensForReadingAndRefusesWrites)
{
    TRegistry registry(registry_);
    registry.setRootKey(RootKey::LocalMachine);
    EXPECT_TRUE(registry.OpenKey("\\Game\\"));
    EXPECT_EQ(registry.ReadString("Program"), "C:\\game.exe");
    try {
        registry.WriteString("Program", "other.exe");
        ADD_FAILURE() << "the write went through";
    } catch (const ERegistryException& error) {
        EXPECT_STREQ(error.what(), "Failed to set data for 'Program'");
    }
    EXPECT_EQ(registry.ReadString("Program"), "C:\\game.exe");

    // A key that would have to be created under it can be neither created nor read.
    registry.OpenKey("\\Game\\Missing");
    EXPECT_EQ(registry.ReadString("Program"), "");
    EXPECT_THROW(registry.WriteString("Program", "other.exe"), ERegistryException);
}

} // namespace

#endif
