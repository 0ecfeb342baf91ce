# Sourced by the scripts that run the Windows build under Wine (scripts/test-windows.sh,
# bench/compare_wine.sh): a Wine prefix in the build folder, an X server of our own, one persistent
# wineserver for every run (a Wine start-up then costs a tenth of a second), crash dialogs off and no
# window manager delays, and a PulseAudio server of our own with a null sink for DirectSound.
# `wine_session_start BUILD_DIR` sets DISPLAY, WINEPREFIX and PULSE_SERVER; the EXIT trap stops only what
# it started: the prefix's own wineserver, and the X server and the sound server by their process ids.

wine_session_xvfb_pid=""
wine_session_pulse_pid=""
wine_session_pulse_temp=""

wine_session_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$wine_session_xvfb_pid" ]; then kill "$wine_session_xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$wine_session_pulse_pid" ]; then
    kill "$wine_session_pulse_pid" 2>/dev/null || true
    wait "$wine_session_pulse_pid" 2>/dev/null || true
  fi
  if [ -n "$wine_session_pulse_temp" ]; then rm -rf "$wine_session_pulse_temp"; fi
}

# DirectSound under Wine plays into the null sink in real time (ALSA's null device runs the play cursor
# about 3.5 times too fast, and without any device the player stops with "dsound failed"). The server
# has a home and runtime folder of its own, so that it runs as root on a fresh machine, meets no other
# server and leaves nothing behind; it sees no display and no D-Bus, so it starts nothing else.
wine_session_start_pulse() {  # build-dir
  local dir="$1/pulse"
  # A socket's path must fit in 108 bytes.
  if [ ${#dir} -gt 90 ]; then
    dir=$(mktemp -d /tmp/pelpak-pulse.XXXXXX)
    wine_session_pulse_temp=$dir
  fi
  rm -rf "$dir/native" "$dir/config" "$dir/state"
  mkdir -p "$dir"
  chmod 700 "$dir"
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" \
    PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir/state" \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    -L module-null-sink -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    </dev/null >"$dir/log" 2>&1 &
  wine_session_pulse_pid=$!
  local waited
  for waited in $(seq 100); do
    if [ -S "$dir/native" ]; then break; fi
    if ! kill -0 "$wine_session_pulse_pid" 2>/dev/null || [ "$waited" = 100 ]; then
      echo "wine-session: the PulseAudio null sink did not start:" >&2
      cat "$dir/log" >&2
      return 1
    fi
    sleep 0.1
  done
  export PULSE_SERVER="unix:$dir/native"
}

wine_session_start() {  # build-dir
  export WINEPREFIX="$1/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  trap wine_session_stop EXIT
  wine_session_start_pulse "$1" || return 1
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
  # This machine's typeface stands in for the system's: the face the player asks GDI for is the family
  # that fontconfig gives the Linux build, so both builds render the same face.
  local family
  family=$(fc-match -f '%{family[0]}' 'monospace:bold' 2>/dev/null || true)
  if [ -n "$family" ]; then
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Lucida Console' /d "$family" /f </dev/null >/dev/null 2>&1
  fi
}
