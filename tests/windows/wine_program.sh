# Sourced by the scripts that start Quorvane.exe under Wine (tests/windows/end_to_end.sh,
# bench/exe_start.sh): a scratch prefix and a settings file as users have one.

# use_scratch_prefix PREFIX: Wine works in PREFIX, never ~/.wine, quietly, without offering to
# install Mono or Gecko. Wine takes the ANSI code page from the locale: C gives Windows-1252.
use_scratch_prefix() {
    export LC_ALL=C.UTF-8 WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
}

# boot_prefix: makes the prefix, so that no later start pays for it.
boot_prefix() {
    wineboot --init >/dev/null 2>&1
}

# write_sample_settings FILE: one slot whose name is outside ASCII, the other nine empty, as a
# Windows editor saves it (Windows-1252, CR LF).
write_sample_settings() {
    {
        printf '[Server Name]\r\nServerN1=Caf\xe9\r\n'
        for n in $(seq 2 10); do printf 'ServerN%d=\r\n' "$n"; done
        printf '[Server IP]\r\nServerIP1=cafe.example\r\n'
        for n in $(seq 2 10); do printf 'ServerIP%d=\r\n' "$n"; done
    } >"$1"
}
