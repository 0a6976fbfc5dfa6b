// Makes one write of the program for the fault tests, under the fault library when that is
// preloaded (it counts calls only from here on):
//   fault_driver [--as-nobody] [--check] settings <folder> <section> <key> <value>
//   fault_driver [--as-nobody] [--check] registry <prefix> <value bytes>
// settings: TIniFile("./Quorvane.ini").WriteString in <folder>; registry: "Battle.net gateways"
// under HKCU\Software\Battle.Net\Configuration of the prefix's user.reg, without a Wine server.
// Exit status: 0 the write reported success, 1 it reported failure (its message on stdout),
// 2 a usage or set-up error, 3 (--check) the value then reads otherwise.

#include "core/exception.h"
#include "game/registry_access.h"
#include "game/wine/registry/wine_prefix_registry.h"
#include "slots/settings_file.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <grp.h>
#include <unistd.h>

using namespace quorvane;

namespace {

void arm()
{
    if (auto start = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "quorvane_fault_arm")))
        start();
}

int settings(const char* folder, const char* section, const char* key, const char* value, bool check)
{
    if (::chdir(folder) != 0)
        return 2;
    TIniFile ini(settingsFileName());
    arm();
    try {
        ini.WriteString(section, key, value);
    } catch (const Exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return check && ini.ReadString(section, key, "(missing)") != value ? 3 : 0;
}

int registry(const char* prefix, const char* value, bool check)
{
    const std::string path = "Software\\Battle.Net\\Configuration";
    WinePrefixRegistry backend(prefix);
    TRegistry access(backend);
    arm();
    try {
        access.OpenKey("\\" + path);
        access.WriteBinaryData("Battle.net gateways", value);
    } catch (const Exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    return check && backend.queryValue(RootKey::CurrentUser, path, "Battle.net gateways").value.data != value ? 3 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    int at = 1;
    bool asNobody = false, check = false;
    for (; at < argc && argv[at][0] == '-'; ++at) {
        asNobody = asNobody || std::strcmp(argv[at], "--as-nobody") == 0;
        check = check || std::strcmp(argv[at], "--check") == 0;
    }
    if (asNobody && ::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 2;
    const int left = argc - at;
    if (left == 5 && std::strcmp(argv[at], "settings") == 0)
        return settings(argv[at + 1], argv[at + 2], argv[at + 3], argv[at + 4], check);
    if (left == 3 && std::strcmp(argv[at], "registry") == 0)
        return registry(argv[at + 1], argv[at + 2], check);
    std::fprintf(stderr,
                 "usage: %s [--as-nobody] [--check] settings FOLDER SECTION KEY VALUE | registry PREFIX BYTES\n",
                 argv[0]);
    return 2;
}
