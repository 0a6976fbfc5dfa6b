/*
 * Converts the UTF-8 command line to UTF-16 and then to the ANSI code page, the form WinExec
 * reads, and starts it.
 */
#include "game/launcher.h"

#include <windows.h>

namespace quorvane::detail {

void startWithSystem(const std::string& commandLine) noexcept
{
    try {
        // Stays empty when either conversion yields no length, and WinExec then gets an empty
        // line.
        std::string ansi;
        // Without an output buffer the call only measures; the explicit input size keeps a
        // terminating NUL out of the count.
        const int wideLength = MultiByteToWideChar(CP_UTF8, 0, commandLine.data(),
                                                   static_cast<int>(commandLine.size()), nullptr, 0);
        if (wideLength > 0) {
            std::wstring wide(static_cast<size_t>(wideLength), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, commandLine.data(), static_cast<int>(commandLine.size()),
                                wide.data(), wideLength);
            const int ansiLength = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0,
                                                       nullptr, nullptr);
            if (ansiLength > 0) {
                ansi.resize(static_cast<size_t>(ansiLength));
                WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, ansi.data(), ansiLength,
                                    nullptr, nullptr);
            }
        }
        // The result is not looked at: a failed start is not reported.
        WinExec(ansi.c_str(), SW_RESTORE);
    } catch (...) {
    }
}

} // namespace quorvane::detail
