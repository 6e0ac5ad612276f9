# Sourced by the Windows scripts: a Wine prefix of the project's own (outside the clone,
# made once), quiet, without the Mono and Gecko installers, and with a Chinese font.
OVRINDLE_WINE=${OVRINDLE_WINE:-/usr/lib/wine/wine64}
[ -x "$OVRINDLE_WINE" ] || OVRINDLE_WINE=$(command -v wine64 || command -v wine)
export OVRINDLE_WINE
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/ovrindle/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine: making the prefix $WINEPREFIX" >&2
  mkdir -p "$WINEPREFIX"
  "$OVRINDLE_WINE" wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w 2>/dev/null || wineserver -w 2>/dev/null || true
fi
# WenQuanYi Micro Hei for the Chinese text (Debian's fonts-wqy-microhei), linked into the
# prefix's font folder so every program sees it.
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
if [ -f "$font" ] && [ ! -e "$WINEPREFIX/drive_c/windows/Fonts/wqy-microhei.ttc" ]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  ln -sf "$font" "$WINEPREFIX/drive_c/windows/Fonts/wqy-microhei.ttc"
fi
# One Wine server for the whole script, kept 30 s past its last program, so that each
# program started does not bring up Wine's services again.
wineserver=$(dirname "$OVRINDLE_WINE")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
# Its outputs go nowhere: a pipe it held would stay open as long as it runs.
[ -n "$wineserver" ] && "$wineserver" -p30 </dev/null >/dev/null 2>&1 || true
# Wine's services (services.exe, explorer.exe, ...) start with the first program and live
# as long as the server: started here, with their outputs nowhere, they do not hold open
# the output pipe of whichever test would have started them (ctest would wait on that test
# until the server ends, one of its parallel slots lost all the while).
"$OVRINDLE_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
