/* The exchange between Quorvane and its helper (quorvane-wine-helper64.exe, -helper32.exe),
 * included by both ends (C and C++).
 *
 * One request arrives on the helper's standard input and one reply leaves on its standard output,
 * both binary; every number is a 32-bit little-endian integer, every text or data block a length
 * followed by that many bytes, texts in UTF-16LE.
 *
 *   request: QWH_REQUEST_MAGIC, operation, then
 *     QWH_OPEN_KEY:    root (0 HKCU, 1 HKLM), key path
 *     QWH_READ_VALUE:  root, key path, value name
 *     QWH_WRITE_VALUE: root, key path, value name, type, data
 *     QWH_RUN:         command line
 *     QWH_CODE_PAGE:   nothing
 *     QWH_READ_AND_RUN: root, key path, value name
 *   reply: QWH_REPLY_MARKER, then
 *     QWH_OPEN_KEY:    status of RegCreateKeyEx
 *     QWH_READ_VALUE:  status of RegCreateKeyEx, status of RegQueryValueEx, type, data
 *     QWH_WRITE_VALUE: status of RegCreateKeyEx, status of RegSetValueEx
 *     QWH_RUN:         WinExec's result (0 when the text does not fit the code page)
 *     QWH_CODE_PAGE:   GetACP()
 *     QWH_READ_AND_RUN: what QWH_READ_VALUE replies, then WinExec's result (0 when nothing was started)
 *
 * Wine, or a wrapper script around it, may print on the same standard output before the helper
 * runs ("Application could not be started..."): the reply begins at its marker, which holds bytes
 * that no printed text does, and what comes before it is not ours.
 *
 * QWH_READ_AND_RUN reads the value as QWH_READ_VALUE does and hands its text to WinExec as QWH_RUN
 * does, when it is a REG_SZ or REG_EXPAND_SZ value whose text, up to its first NUL, holds more than
 * blanks (spaces, tabs, line breaks); anything else starts nothing.
 *
 * Requests may follow one another on the same input, each answered in turn. The helper exits with
 * 0 when its input ends between requests or none came for 5 s, QWH_EXIT_BAD_REQUEST for a request
 * that does not parse. */
#ifndef QUORVANE_HELPER_PROTOCOL_H
#define QUORVANE_HELPER_PROTOCOL_H

#define QWH_REQUEST_MAGIC "QWH1"
#define QWH_MAGIC_SIZE 4
#define QWH_REPLY_MARKER "\0QWR\x01\xfe\xff\0"
#define QWH_MARKER_SIZE 8

enum QwhOperation {
    QWH_OPEN_KEY = 1,
    QWH_READ_VALUE = 2,
    QWH_WRITE_VALUE = 3,
    QWH_RUN = 4,
    QWH_CODE_PAGE = 5,
    QWH_READ_AND_RUN = 6
};

/* Byte offsets in a reply, from the start of its marker. */
enum QwhReplyLayout {
    QWH_REPLY_FIRST = QWH_MARKER_SIZE, /* the first number after the marker */
    QWH_REPLY_SECOND = QWH_MARKER_SIZE + 4,
    QWH_READ_TYPE = QWH_MARKER_SIZE + 8,
    QWH_READ_SIZE = QWH_MARKER_SIZE + 12,
    QWH_READ_DATA = QWH_MARKER_SIZE + 16, /* a read's data, QWH_READ_SIZE bytes */
    QWH_ONE_NUMBER_REPLY = QWH_MARKER_SIZE + 4,
    QWH_TWO_NUMBER_REPLY = QWH_MARKER_SIZE + 8
};

/* The largest block either end accepts. */
#define QWH_MAX_BLOCK (64u * 1024u * 1024u)
#define QWH_EXIT_BAD_REQUEST 2

#endif
