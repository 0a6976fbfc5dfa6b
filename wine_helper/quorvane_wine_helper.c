/* quorvane-wine-helper.exe: runs inside a Wine prefix and does one registry access or one start of
 * a program with Wine's own Win32 code, so that nothing passes through a command line or the
 * Unix locale.
 *
 * One request arrives on standard input and one reply leaves on standard output, both binary; every
 * number is a 32-bit little-endian integer, every text or data block a length followed by that many
 * bytes, texts in UTF-16LE.
 *
 *   request: "QWH1", operation, then
 *     1 open key:   root (0 HKCU, 1 HKLM), key path
 *     2 read value: root, key path, value name
 *     3 write value: root, key path, value name, type, data
 *     4 run:        command line (UTF-16LE)
 *     5 code page:  nothing
 *   reply: "QWR1", then
 *     1: status of RegCreateKeyEx
 *     2: status of RegCreateKeyEx, status of RegQueryValueEx, type, data
 *     3: status of RegCreateKeyEx, status of RegSetValueEx
 *     4: WinExec's result (0 when nothing was started because the text does not fit the code page)
 *     5: GetACP()
 *
 * Keys are opened in the 32-bit view, as the game (a 32-bit program) sees the registry, and created
 * when missing; opening never touches a value. The exit code is 0 when a reply was written, 2 for a
 * request that does not parse. */
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#define MAX_BLOCK (64u * 1024u * 1024u)


static int readExact(HANDLE in, void *buffer, DWORD size)
{
    BYTE *at = buffer;
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(in, at, size, &got, NULL) || got == 0)
            return 0;
        at += got;
        size -= got;
    }
    return 1;
}

static int writeExact(HANDLE out, const void *buffer, DWORD size)
{
    const BYTE *at = buffer;
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(out, at, size, &put, NULL) || put == 0)
            return 0;
        at += put;
        size -= put;
    }
    return 1;
}

static int readNumber(HANDLE in, DWORD *number)
{
    BYTE bytes[4];
    if (!readExact(in, bytes, 4))
        return 0;
    *number = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | ((DWORD)bytes[3] << 24);
    return 1;
}

/* A block of bytes followed by two NUL bytes, so that a UTF-16 text is terminated. */
static BYTE *readBlock(HANDLE in, DWORD *size)
{
    BYTE *block;
    if (!readNumber(in, size) || *size > MAX_BLOCK)
        return NULL;
    block = malloc(*size + 2);
    if (!block)
        return NULL;
    if (!readExact(in, block, *size)) {
        free(block);
        return NULL;
    }
    block[*size] = 0;
    block[*size + 1] = 0;
    return block;
}

static int putNumber(HANDLE out, DWORD number)
{
    BYTE bytes[4] = {number & 0xff, (number >> 8) & 0xff, (number >> 16) & 0xff, number >> 24};
    return writeExact(out, bytes, 4);
}

static LONG openKey(HANDLE in, HKEY *key, int forReading)
{
    DWORD root = 0, size = 0;
    WCHAR *path;
    LONG status;
    if (!readNumber(in, &root) || root > 1 || !(path = (WCHAR *)readBlock(in, &size)) || size % 2)
        exit(2);
    status = RegCreateKeyExW(root == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, 0, NULL,
                             REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_32KEY, NULL, key, NULL);
    /* A user who may not change the key may still read it. */
    if (status == ERROR_ACCESS_DENIED && forReading)
        status = RegOpenKeyExW(root == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, 0,
                               KEY_READ | KEY_WOW64_32KEY, key);
    free(path);
    return status;
}

static WCHAR *readName(HANDLE in)
{
    DWORD size = 0;
    WCHAR *name = (WCHAR *)readBlock(in, &size);
    if (!name || size % 2)
        exit(2);
    return name;
}

static void readValue(HANDLE in, HANDLE out)
{
    HKEY key = NULL;
    const LONG opened = openKey(in, &key, 1);
    WCHAR *name = readName(in);
    DWORD type = REG_NONE, size = 0;
    BYTE *data = NULL;
    LONG status = opened;
    if (opened == ERROR_SUCCESS) {
        status = RegQueryValueExW(key, name, NULL, &type, NULL, &size);
        /* The value may grow between the two calls. */
        while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            free(data);
            data = malloc(size ? size : 1);
            if (!data) {
                status = ERROR_OUTOFMEMORY;
                break;
            }
            status = RegQueryValueExW(key, name, NULL, &type, data, &size);
            if (status == ERROR_SUCCESS)
                break;
        }
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
        size = 0;
    putNumber(out, opened);
    putNumber(out, status);
    putNumber(out, type);
    putNumber(out, size);
    writeExact(out, data, size);
    free(data);
    free(name);
}

static void writeValue(HANDLE in, HANDLE out)
{
    HKEY key = NULL;
    const LONG opened = openKey(in, &key, 0);
    WCHAR *name = readName(in);
    DWORD type = 0, size = 0;
    BYTE *data;
    LONG status = opened;
    if (!readNumber(in, &type) || !(data = readBlock(in, &size)))
        exit(2);
    if (opened == ERROR_SUCCESS) {
        status = RegSetValueExW(key, name, 0, type, data, size);
        RegCloseKey(key);
    }
    putNumber(out, opened);
    putNumber(out, status);
    free(data);
    free(name);
}

/* WinExec takes the text in the ANSI code page of this process, which is the game's: Wine derives
 * both from the same locale. A text that code page cannot hold starts nothing, as on Windows. */
static void run(HANDLE in, HANDLE out)
{
    DWORD size = 0;
    WCHAR *text = (WCHAR *)readBlock(in, &size);
    UINT result = 0;
    BOOL lossy = FALSE;
    int length;
    char *ansi;
    HANDLE nul;
    if (!text || size % 2)
        exit(2);
    length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, NULL, 0, NULL, &lossy);
    ansi = length > 0 ? malloc(length) : NULL;
    if (ansi && WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, ansi, length, NULL, &lossy) > 0
        && !lossy && (int)strlen(ansi) + 1 == length) {
        /* The program inherits our standard handles: give it none of the caller's pipes. */
        nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                          OPEN_EXISTING, 0, NULL);
        SetStdHandle(STD_INPUT_HANDLE, nul);
        SetStdHandle(STD_OUTPUT_HANDLE, nul);
        SetStdHandle(STD_ERROR_HANDLE, nul);
        result = WinExec(ansi, SW_RESTORE);
    }
    putNumber(out, result);
    free(ansi);
    free(text);
}

int main(void)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    char magic[4];
    DWORD operation = 0;
    HKEY key = NULL;
    LONG status;

    if (!readExact(in, magic, 4) || memcmp(magic, "QWH1", 4) != 0 || !readNumber(in, &operation))
        return 2;
    if (!writeExact(out, "QWR1", 4))
        return 2;
    switch (operation) {
    case 1:
        status = openKey(in, &key, 0);
        if (status == ERROR_SUCCESS)
            RegCloseKey(key);
        putNumber(out, status);
        break;
    case 2:
        readValue(in, out);
        break;
    case 3:
        writeValue(in, out);
        break;
    case 4:
        run(in, out);
        break;
    case 5:
        putNumber(out, GetACP());
        break;
    default:
        return 2;
    }
    return 0;
}
