/*
 * Writes values through WinePrefixRegistry and reads them back by other routes: Wine's own reg, a
 * reg export, and the prefix's registry files parsed by WineRegistryFile. One test goes the other
 * way and reads what reg wrote. Each test first starts or stops the server, because a write lands
 * in the files when none runs and goes through the server when one does. Running reg itself brings
 * up a server, so a test that wants to see the files as written without one looks at them before
 * its first query.
 */
#include "wine_test.h"

#include "support/atomic_file.h"
#include "core/text/utf16.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "support/registry_file_model.h"
#include "game/wine/running/wine_server.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace quorvane;

namespace {

// Has no root in front: the registry takes that as a RootKey, while reg gets it as HKCU or HKLM
// before the path.
const std::string kConfiguration = "Software\\Battle.Net\\Configuration";

// A gateway list of Save's size, with NULs and bytes above 127.
std::string gatewayList(char salt)
{
    // The literal is split because \0 followed directly by 03 would be read as the single octal
    // escape \003. The count 8 is 5 bytes for the first piece and 3 for the second; without it the
    // string would end at the first NUL.
    std::string bytes = std::string("1001\0"
                                    "03\0",
                                    8);
    // Each round adds 25 bytes: 24 from the literal, the last being its own closing NUL, and the
    // salt. Starting from 8 bytes, eight rounds reach 208, and the final NUL makes 209.
    while (bytes.size() < 200)
        bytes += std::string("server.example\0"
                             "9\0Name \xe9",
                             24)
                 + salt;
    return bytes + '\0';
}

class WinePrefixRegistryAgainstWine : public WineTest {
protected:
    std::string query(const std::string& key, const std::string& name, bool view32 = false) const
    {
        return prefix().query(key, name, view32);
    }

    // The value from Wine's own export (UTF-16, so strings come back exactly).
    std::optional<RegistryValue> exported(const std::string& key, const std::string& name) const
    {
        const auto file = std::filesystem::temp_directory_path() / "quorvane-wine-test-export.reg";
        std::string windowsPath = "\\\\?\\unix" + file.string();
        for (char& c : windowsPath)
            c = c == '/' ? '\\' : c;
        std::optional<RegistryValue> value;
        // The export begins with a two-byte byte order mark, which substr(2) drops before the
        // conversion. The result stays empty when reg fails, the file cannot be read or the name
        // is not in it.
        if (prefix().run({"reg", "export", key, windowsPath, "/reg:32", "/y"}).exitCode == 0)
            if (auto text = readWholeFile(file))
                if (auto data = valueFromRegExport(utf16leToUtf8(std::string_view(*text).substr(2)), name))
                    value = toRegistryValue(*data);
        std::filesystem::remove(file);
        return value;
    }

    // Reads what is on disk now, not what a running server holds. Strings come back as raw UTF-16
    // with their terminator. The result is empty for a missing value and also for a file that does
    // not parse.
    std::optional<WineValueData> inFile(const char* file, const std::string& key, const std::string& name) const
    {
        const auto parsed = WineRegistryFile::parse(readWholeFile(prefix().path() / file).value_or(""));
        return parsed ? parsed->value(key, name) : std::nullopt;
    }
};

} // namespace

TEST_F(WinePrefixRegistryAgainstWine, FileWritesAreWhatWineReadsWithNoServer)
{
    prefix().stopServer();
    ASSERT_FALSE(wineServerRunning(prefix().path()));
    WinePrefixRegistry registry(prefix().wine());

    const std::string gateways = gatewayList('a');
    ASSERT_TRUE(registry.createKey(RootKey::CurrentUser, kConfiguration));
    ASSERT_TRUE(
        registry.setValue(RootKey::CurrentUser, kConfiguration, "Battle.net gateways", {RegType::Binary, gateways}));
    ASSERT_TRUE(registry.createKey(RootKey::LocalMachine, kConfiguration));
    ASSERT_TRUE(registry.setValue(RootKey::LocalMachine, kConfiguration, "Server List", {RegType::Sz, "Zürich ü €"}));
    ASSERT_TRUE(registry.setValue(RootKey::LocalMachine, kConfiguration, "Empty", {RegType::Sz, ""}));
    // The writes themselves must not have started a server, or the checks below would not be about
    // file writes.
    ASSERT_FALSE(wineServerRunning(prefix().path()));

    // The 32-bit view of this win64 prefix keeps HKLM\Software under Wow6432Node.
    EXPECT_TRUE(inFile("system.reg", "Software\\Wow6432Node\\Battle.Net\\Configuration", "Server List"));
    EXPECT_FALSE(inFile("system.reg", kConfiguration, "Server List"));

    EXPECT_EQ(query("HKCU\\" + kConfiguration, "Battle.net gateways"), "REG_BINARY    " + upperHex(gateways));
    // Only presence is checked here; the exact non-ASCII text is compared through the export
    // below.
    EXPECT_NE(query("HKLM\\" + kConfiguration, "Server List", true), "");
    EXPECT_EQ(query("HKLM\\" + kConfiguration, "Server List", false), ""); // not in the 64-bit view
    EXPECT_EQ(exported("HKLM\\" + kConfiguration, "Server List"), (RegistryValue{RegType::Sz, "Zürich ü €"}));
    EXPECT_EQ(exported("HKLM\\" + kConfiguration, "Empty"), (RegistryValue{RegType::Sz, ""}));
    prefix().stopServer();
}

TEST_F(WinePrefixRegistryAgainstWine, WritesGoThroughARunningServerAndSurviveItsExit)
{
    prefix().startServer();
    ASSERT_TRUE(wineServerRunning(prefix().path()));
    WinePrefixRegistry registry(prefix().wine());

    const std::string gateways = gatewayList('b');
    ASSERT_TRUE(registry.createKey(RootKey::CurrentUser, kConfiguration + "\\Server"));
    ASSERT_TRUE(registry.setValue(RootKey::CurrentUser, kConfiguration + "\\Server", "Battle.net gateways",
                                  {RegType::Binary, gateways}));
    ASSERT_TRUE(
        registry.setValue(RootKey::CurrentUser, kConfiguration + "\\Server", "Empty binary", {RegType::Binary, ""}));
    ASSERT_TRUE(registry.createKey(RootKey::LocalMachine, kConfiguration + "\\Server"));
    ASSERT_TRUE(registry.setValue(RootKey::LocalMachine, kConfiguration + "\\Server", "Server List",
                                  {RegType::Sz, "Zürich ü"}));
    ASSERT_TRUE(registry.setValue(RootKey::LocalMachine, kConfiguration + "\\Server", "Empty", {RegType::Sz, ""}));

    EXPECT_EQ(query("HKCU\\" + kConfiguration + "\\Server", "Battle.net gateways"),
              "REG_BINARY    " + upperHex(gateways));
    EXPECT_EQ(exported("HKLM\\" + kConfiguration + "\\Server", "Server List"),
              (RegistryValue{RegType::Sz, "Zürich ü"}));
    // Reads see the server's registry, which the files do not hold yet.
    EXPECT_EQ(registry.queryValue(RootKey::LocalMachine, kConfiguration + "\\Server", "Server List").value,
              (RegistryValue{RegType::Sz, "Zürich ü"}));
    // Shows that the write went to the server: had it gone to the file, the value would already be
    // there.
    EXPECT_FALSE(inFile("user.reg", kConfiguration + "\\Server", "Battle.net gateways"));

    prefix().stopServer();
    ASSERT_FALSE(wineServerRunning(prefix().path()));
    EXPECT_EQ(inFile("user.reg", kConfiguration + "\\Server", "Battle.net gateways"),
              (WineValueData{RegType::Binary, gateways}));
    EXPECT_EQ(inFile("user.reg", kConfiguration + "\\Server", "Empty binary"), (WineValueData{RegType::Binary, ""}));
    // An empty string is stored as its UTF-16 terminator alone, two zero bytes, whereas the empty
    // binary value above has no bytes at all.
    EXPECT_EQ(inFile("system.reg", "Software\\Wow6432Node\\Battle.Net\\Configuration\\Server", "Empty"),
              (WineValueData{RegType::Sz, std::string(2, '\0')}));
    // The same registry object that went through the server now has to answer from the files.
    EXPECT_EQ(registry.queryValue(RootKey::LocalMachine, kConfiguration + "\\Server", "Server List").value,
              (RegistryValue{RegType::Sz, "Zürich ü"}));
}

TEST_F(WinePrefixRegistryAgainstWine, ValuesThatWineWroteReadBack)
{
    const std::string key = kConfiguration + "\\FromReg";
    // Writes to the 32-bit view, the one the registry reads for HKLM. /f overwrites without
    // asking, and the returned exit code is 0 on success.
    const auto add = [&](const std::string& name, const char* type, const std::string& data) {
        return prefix()
            .run({"reg", "add", "HKLM\\" + key, "/v", name, "/t", type, "/d", data, "/reg:32", "/f"})
            .exitCode;
    };
    WinePrefixRegistry registry(prefix().wine());

    // While a server runs, through it.
    prefix().startServer();
    ASSERT_EQ(add("Server List", "REG_SZ", "a \"quoted\" \\ Zürich"), 0);
    ASSERT_EQ(add("Expand", "REG_EXPAND_SZ", "%ProgramFiles%\\Zürich"), 0);
    ASSERT_EQ(add("Binary", "REG_BINARY", "00ff10"), 0);
    const auto expectWhatRegWrote = [&] {
        // The name was written as "Server List": value names match whatever their case.
        EXPECT_EQ(registry.queryValue(RootKey::LocalMachine, key, "server list").value,
                  (RegistryValue{RegType::Sz, "a \"quoted\" \\ Zürich"}));
        // The variable comes back unexpanded, with its type kept.
        EXPECT_EQ(registry.queryValue(RootKey::LocalMachine, key, "Expand").value,
                  (RegistryValue{RegType::ExpandSz, "%ProgramFiles%\\Zürich"}));
        EXPECT_EQ(registry.queryValue(RootKey::LocalMachine, key, "Binary").value,
                  (RegistryValue{RegType::Binary, std::string("\0\xff\x10", 3)}));
    };
    ASSERT_TRUE(wineServerRunning(prefix().path()));
    expectWhatRegWrote();
    EXPECT_EQ(registry.queryValue(RootKey::LocalMachine, key, "Missing").status, ValueQuery::Missing);

    // From the files, once the server has saved them.
    prefix().stopServer();
    expectWhatRegWrote();
}

// A key's last value whose hex data go on after a backslash, in forms that only Wine's way of
// reading numbers (strtoul) takes. Save adds the gateway list after the line the data continue
// on, and Wine reads both values.
TEST_F(WinePrefixRegistryAgainstWine, SaveAfterHexDataThatWineReadsAsNumbers)
{
    // A running server would not notice the edit of user.reg below and could overwrite it when it
    // saves.
    prefix().stopServer();
    const std::filesystem::path userReg = prefix().path() / "user.reg";
    const std::string before = readWholeFile(userReg).value_or("");
    // Each form means type 3 (REG_BINARY) with the single byte 01. In the second, the hex number
    // 100000001 is too big for a byte and only its lowest byte, 01, counts.
    const std::string forms[] = {"hex:0x01", "hex:100000001", "hex(0x3):01", "hex( 3):01", "hex(+3):01"};
    std::string added;
    for (std::size_t n = 0; n < std::size(forms); ++n)
        added += "\n[Software\\\\QvNumbers\\\\" + std::to_string(n) + "] 1797389115\n\"A\"=" + forms[n] + ",\\\n\n";
    ASSERT_TRUE(replaceFileAtomically(userReg, before + added));

    WinePrefixRegistry registry(prefix().wine());
    const std::string gateways = gatewayList('n');
    // The keys exist already, so createKey is not needed. The new value has to go below the empty
    // line: directly after the backslash, Wine would take it for more data of A.
    for (std::size_t n = 0; n < std::size(forms); ++n)
        ASSERT_TRUE(registry.setValue(RootKey::CurrentUser, "Software\\QvNumbers\\" + std::to_string(n),
                                      "Battle.net gateways", {RegType::Binary, gateways}));
    for (std::size_t n = 0; n < std::size(forms); ++n) {
        SCOPED_TRACE(forms[n]);
        const std::string key = "HKCU\\Software\\QvNumbers\\" + std::to_string(n);
        EXPECT_EQ(query(key, "Battle.net gateways"), "REG_BINARY    " + upperHex(gateways));
        // The old value must still be one byte, with nothing of the added line drawn into it.
        EXPECT_EQ(query(key, "A"), "REG_BINARY    01");
    }
    prefix().stopServer();
}
