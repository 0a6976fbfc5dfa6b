/* Writes what this program was started with to probe-out.txt beside itself: the command line,
 * the current directory, the show state it was given (wShowWindow when STARTF_USESHOWWINDOW is
 * set, else "-"), its WINEDEBUG ("WINEDEBUG=<value>", or "no WINEDEBUG"), then argv one per line. The file appears whole (written aside, then
 * renamed). Stays alive two seconds longer so that tests can look at its process. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    char folder[MAX_PATH], temp[MAX_PATH + 32], out[MAX_PATH + 32], cwd[MAX_PATH], debug[1024];
    char *slash;
    FILE *file;
    STARTUPINFOA startup;
    DWORD length;
    int i;

    if (!GetModuleFileNameA(NULL, folder, MAX_PATH))
        return 1;
    slash = strrchr(folder, '\\');
    if (!slash)
        return 1;
    *slash = 0;
    snprintf(temp, sizeof(temp), "%s\\probe-out.tmp", folder);
    snprintf(out, sizeof(out), "%s\\probe-out.txt", folder);
    if (!GetCurrentDirectoryA(MAX_PATH, cwd))
        cwd[0] = 0;

    file = fopen(temp, "wb");
    if (!file)
        return 1;
    GetStartupInfoA(&startup);
    fprintf(file, "%s\n%s\n", GetCommandLineA(), cwd);
    if (startup.dwFlags & STARTF_USESHOWWINDOW)
        fprintf(file, "%u\n", (unsigned)startup.wShowWindow);
    else
        fprintf(file, "-\n");
    SetLastError(0);
    length = GetEnvironmentVariableA("WINEDEBUG", debug, sizeof(debug));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        fprintf(file, "no WINEDEBUG\n");
    else
        fprintf(file, "WINEDEBUG=%s\n", length < sizeof(debug) ? debug : "(too long)");
    for (i = 0; i < argc; i++)
        fprintf(file, "%s\n", argv[i]);
    fclose(file);
    if (!MoveFileExA(temp, out, MOVEFILE_REPLACE_EXISTING))
        return 1;
    Sleep(2000);
    return 0;
}
