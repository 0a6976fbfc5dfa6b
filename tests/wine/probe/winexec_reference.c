/* The reference for the launcher: a plain Windows program that calls WinExec(text, SW_RESTORE)
 * with the bytes of the file named by its argument, as the Windows build of Quorvane does. */
#include <windows.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    char text[32768];
    size_t size;
    FILE *file;

    if (argc != 2 || !(file = fopen(argv[1], "rb")))
        return 2;
    size = fread(text, 1, sizeof(text) - 1, file);
    fclose(file);
    text[size] = 0;
    return WinExec(text, SW_RESTORE) > 31 ? 0 : 1;
}
