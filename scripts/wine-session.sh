# Sourced by the scripts that run the Windows build under Wine (scripts/test-windows.sh,
# bench/compare_wine.sh): a Wine prefix in the build folder, an X server of our own, one persistent
# wineserver for every run (a Wine start-up then costs a tenth of a second), crash dialogs off and no
# window manager delays. `wine_session_start BUILD_DIR` sets DISPLAY and WINEPREFIX; the EXIT trap stops
# only what it started: the prefix's own wineserver and the X server by its process id.

wine_session_xvfb_pid=""

wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$wine_session_xvfb_pid" ]; then kill "$wine_session_xvfb_pid" 2>/dev/null || true; fi
}

wine_session_start() {  # build-dir
  export WINEPREFIX="$1/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  trap wine_session_stop EXIT
  # It picks a free display number itself.
  local line display=""
  exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>/dev/null & echo "pid $!")
  for _ in 1 2; do
    read -r line <&3 || break
    case "$line" in
      pid\ *) wine_session_xvfb_pid=${line#pid } ;;
      *) display=$line ;;
    esac
  done
  if [ -z "$display" ]; then
    echo "wine-session: Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$display"
  # A server started without this display would keep later runs window-less: wait for any of ours to end.
  wineserver -w </dev/null >/dev/null 2>&1 || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then echo "wine-session: making the Wine prefix $WINEPREFIX"; fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  # No window manager here: unmanaged windows close at once. A crash ends the process instead of a dialog.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
}
