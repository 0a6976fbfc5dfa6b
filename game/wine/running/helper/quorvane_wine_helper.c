/* quorvane-wine-helper.exe: runs inside a Wine prefix and does one registry access or one start of
 * a program with Wine's own Win32 code, so that nothing passes through a command line or the
 * Unix locale. helper_protocol.h describes the exchange.
 *
 * Keys are opened in the 32-bit view, as the game (a 32-bit program) sees the registry, and created
 * when missing; opening never touches a value. */
#include "helper_protocol.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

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
    if (!readNumber(in, size) || *size > QWH_MAX_BLOCK)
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
        exit(QWH_EXIT_BAD_REQUEST);
    status = RegCreateKeyExW(root == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, 0, NULL, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS | KEY_WOW64_32KEY, NULL, key, NULL);
    /* A user who may not change the key may still read it. */
    if (status == ERROR_ACCESS_DENIED && forReading)
        status =
            RegOpenKeyExW(root == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_32KEY, key);
    free(path);
    return status;
}

static WCHAR *readName(HANDLE in)
{
    DWORD size = 0;
    WCHAR *name = (WCHAR *)readBlock(in, &size);
    if (!name || size % 2)
        exit(QWH_EXIT_BAD_REQUEST);
    return name;
}

/* A value as RegQueryValueExW gives it; its data is ours to free. */
struct Value {
    LONG opened, status;
    DWORD type, size;
    BYTE *data;
};

static struct Value queryValue(HANDLE in)
{
    HKEY key = NULL;
    struct Value value = {0, 0, REG_NONE, 0, NULL};
    WCHAR *name;
    value.opened = openKey(in, &key, 1);
    name = readName(in);
    value.status = value.opened;
    if (value.opened == ERROR_SUCCESS) {
        value.status = RegQueryValueExW(key, name, NULL, &value.type, NULL, &value.size);
        /* The value may grow between the two calls. */
        while (value.status == ERROR_SUCCESS || value.status == ERROR_MORE_DATA) {
            free(value.data);
            value.data = malloc(value.size ? value.size : 1);
            if (!value.data) {
                value.status = ERROR_OUTOFMEMORY;
                break;
            }
            value.status = RegQueryValueExW(key, name, NULL, &value.type, value.data, &value.size);
            if (value.status == ERROR_SUCCESS)
                break;
        }
        RegCloseKey(key);
    }
    if (value.status != ERROR_SUCCESS)
        value.size = 0;
    free(name);
    return value;
}

static void putValue(HANDLE out, const struct Value *value)
{
    putNumber(out, value->opened);
    putNumber(out, value->status);
    putNumber(out, value->type);
    putNumber(out, value->size);
    writeExact(out, value->data, value->size);
}

static void readValue(HANDLE in, HANDLE out)
{
    struct Value value = queryValue(in);
    putValue(out, &value);
    free(value.data);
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
        exit(QWH_EXIT_BAD_REQUEST);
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
static UINT start(const WCHAR *text)
{
    UINT result = 0;
    BOOL lossy = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, NULL, 0, NULL, &lossy);
    char *ansi = length > 0 ? malloc(length) : NULL;
    HANDLE nul;
    if (ansi && WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, ansi, length, NULL, &lossy) > 0 && !lossy
        && (int)strlen(ansi) + 1 == length) {
        /* The program inherits our standard handles: give it none of the caller's pipes. */
        nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                          0, NULL);
        SetStdHandle(STD_INPUT_HANDLE, nul);
        SetStdHandle(STD_OUTPUT_HANDLE, nul);
        SetStdHandle(STD_ERROR_HANDLE, nul);
        result = WinExec(ansi, SW_RESTORE);
    }
    free(ansi);
    return result;
}

static void run(HANDLE in, HANDLE out)
{
    DWORD size = 0;
    WCHAR *text = (WCHAR *)readBlock(in, &size);
    if (!text || size % 2)
        exit(QWH_EXIT_BAD_REQUEST);
    putNumber(out, start(text));
    free(text);
}

/* The game's command line read and started in one request: the reply of the read goes out only
 * after WinExec, which has then taken the text. */
static void readAndRun(HANDLE in, HANDLE out)
{
    struct Value value = queryValue(in);
    UINT result = 0;
    WCHAR *text;
    const WCHAR *c;
    if (value.status == ERROR_SUCCESS && (value.type == REG_SZ || value.type == REG_EXPAND_SZ)
        && (text = calloc(value.size / 2 + 1, sizeof(WCHAR)))) {
        memcpy(text, value.data, value.size / 2 * sizeof(WCHAR));
        /* Blanks as Quorvane's isBlankCommandLine (game/game_start.h) counts them. */
        for (c = text; *c == L' ' || (*c >= L'\t' && *c <= L'\r'); ++c) {
        }
        if (*c)
            result = start(text);
        free(text);
    }
    putValue(out, &value);
    putNumber(out, result);
    free(value.data);
}

/* Requests follow one another until our input ends (Quorvane closed it, or ended) or none came
 * for a while: a helper left waiting would keep the prefix's Wine server up, which ends 3 s after
 * its last program. */
#define IDLE_MILLISECONDS 5000

static HANDLE requestStarted;
static volatile LONG handling;

static DWORD WINAPI endWhenIdle(void *unused)
{
    (void)unused;
    for (;;) {
        if (WaitForSingleObject(requestStarted, IDLE_MILLISECONDS) == WAIT_TIMEOUT
            && InterlockedCompareExchange(&handling, 0, 0) == 0)
            ExitProcess(0);
    }
}

/* One request and its reply; 0 when our input has ended before a request. */
static int serve(HANDLE in, HANDLE out)
{
    char magic[QWH_MAGIC_SIZE];
    DWORD operation = 0;
    HKEY key = NULL;
    LONG status;

    if (!readExact(in, magic, QWH_MAGIC_SIZE))
        return 0;
    InterlockedExchange(&handling, 1);
    SetEvent(requestStarted);
    if (memcmp(magic, QWH_REQUEST_MAGIC, QWH_MAGIC_SIZE) != 0 || !readNumber(in, &operation))
        exit(QWH_EXIT_BAD_REQUEST);
    if (!writeExact(out, QWH_REPLY_MARKER, QWH_MARKER_SIZE))
        exit(QWH_EXIT_BAD_REQUEST);
    switch (operation) {
    case QWH_OPEN_KEY:
        status = openKey(in, &key, 0);
        if (status == ERROR_SUCCESS)
            RegCloseKey(key);
        putNumber(out, status);
        break;
    case QWH_READ_VALUE:
        readValue(in, out);
        break;
    case QWH_WRITE_VALUE:
        writeValue(in, out);
        break;
    case QWH_RUN:
        run(in, out);
        break;
    case QWH_CODE_PAGE:
        putNumber(out, GetACP());
        break;
    case QWH_READ_AND_RUN:
        readAndRun(in, out);
        break;
    default:
        exit(QWH_EXIT_BAD_REQUEST);
    }
    InterlockedExchange(&handling, 0);
    SetEvent(requestStarted);
    return 1;
}

int main(void)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);

    requestStarted = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!requestStarted || !CreateThread(NULL, 0, endWhenIdle, NULL, 0, NULL))
        return QWH_EXIT_BAD_REQUEST;
    while (serve(in, out)) {
    }
    return 0;
}
