#!/usr/bin/env bash
# A private, headless X11 desktop session for integration tests:
#   Xvfb, a session D-Bus with accessibility enabled, PulseAudio with a virtual speaker and a
#   virtual microphone, an unlocked gnome-keyring and (optionally) a window manager.
#
# Usage: scripts/desktop-session.sh run [--wm NAME | --no-wm] -- COMMAND [ARG...]
#
# NAME is openbox (the default, unless TAVREN_TEST_WM names another), mutter (GNOME's), kwin_x11
# (KDE Plasma's), muffin (Cinnamon's), xfwm4, metacity, or none (as --no-wm). Each runs as Debian
# ships it, on its own settings in memory.
#
# Starts everything, runs COMMAND with the session's environment, tears the session down on any
# exit and returns COMMAND's exit code. COMMAND sees:
#   DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, HOME, HISTFILE, XDG_RUNTIME_DIR,
#   XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_STATE_HOME (all under one private folder,
#   never the real home; TAVREN_TEST_HOME is HOME, so that ctest keeps them),
#   TAVREN_TEST_MIC_FEED   sink whose sound the virtual microphone records (paplay -d it),
#   TAVREN_TEST_MIC        the virtual microphone (a source that is not a monitor),
#   TAVREN_TEST_SPEAKER    the default output sink,
#   TAVREN_TEST_WM         the window manager's NAME when one runs, else empty,
#   QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
set -euo pipefail

readonly mic_feed=mic_feed
readonly mic=virtual_mic
readonly speaker=speaker

usage() {
    echo "usage: $0 run [--wm openbox|mutter|kwin_x11|muffin|xfwm4|metacity|none | --no-wm]" \
        "-- COMMAND [ARG...]" >&2
    exit 2
}

[[ $# -ge 1 && "$1" == run ]] || usage
shift
# A session started inside another (a test with a session of its own) keeps its window manager.
wm=${TAVREN_TEST_WM:-openbox}
while [[ $# -gt 0 ]]; do
    case "$1" in
    --no-wm) wm=none; shift ;;
    --wm) [[ $# -ge 2 ]] || usage; wm=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[[ $# -gt 0 ]] || usage
# The window manager's command line.
case "$wm" in
openbox) wm_command=(openbox --sm-disable) ;;
mutter) wm_command=(mutter --x11 --replace --sm-disable) ;;
kwin_x11) wm_command=(kwin_x11 --replace) ;;
muffin) wm_command=(muffin --replace --sm-disable) ;;
xfwm4) wm_command=(xfwm4 --replace --compositor=off --sm-client-disable) ;;
metacity) wm_command=(metacity --replace --sm-disable) ;;
none) wm_command=() ;;
*) usage ;;
esac

say() { echo "desktop-session: $*" >&2; }

session_dir=$(mktemp -d "${TMPDIR:-/tmp}/tavren-session.XXXXXX")
chmod 0700 "$session_dir"
logs="$session_dir/logs"
mkdir -m 0700 "$logs"

# Pids we started, in start order; teardown stops exactly these, newest first.
pids=()
names=()

stop_session() {
    local i pid deadline
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        deadline=$((SECONDS + 3))
        while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
            sleep 0.05
        done
        if kill -0 "$pid" 2>/dev/null; then
            say "${names[i]} ($pid) did not stop, killing it"
            kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$pid" 2>/dev/null || true
    done
    pids=()
    rm -rf "$session_dir"
}
trap stop_session EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

started() { # name pid
    names+=("$1")
    pids+=("$2")
}

fail() { # message log-file...
    say "$1"
    shift
    local log
    for log in "$@"; do
        [[ -s "$log" ]] || continue
        echo "---- $(basename "$log") ----" >&2
        tail -n 20 "$log" >&2
    done
    exit 1
}

# wait_until SECONDS PID COMMAND...: polls COMMAND until it succeeds; fails when PID dies first.
wait_until() {
    local timeout=$1 pid=$2
    shift 2
    local deadline=$((SECONDS + timeout))
    until "$@" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || return 1
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

file_has_line() { [[ -s "$1" ]] && [[ "$(tail -c 1 "$1")" == "" ]]; }

bus_name_has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q 'boolean true'
}

mic_delivers_audio() {
    local bytes
    bytes=$(timeout 2 parec --device="$mic" --latency-msec=20 --raw 2>/dev/null |
        head -c 3200 | wc -c) || true
    [[ "${bytes:-0}" -ge 3200 ]]
}

started_us=${EPOCHREALTIME/./}

# 1. Private folders, a home among them: whatever the session runs (a test's shell that writes its
# history back, a program without XDG support) never reaches the user's own files.
export HOME="$session_dir/home" TAVREN_TEST_HOME="$session_dir/home"
export HISTFILE="$HOME/.bash_history"
export XDG_RUNTIME_DIR="$session_dir/runtime"
export XDG_DATA_HOME="$session_dir/data"
export XDG_CONFIG_HOME="$session_dir/config"
export XDG_CACHE_HOME="$session_dir/cache"
export XDG_STATE_HOME="$session_dir/state"
mkdir -m 0700 "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" \
    "$XDG_STATE_HOME"
unset WAYLAND_DISPLAY

# 2. X server on the first free display; it writes the display number to fd 3 when ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset \
    3>"$session_dir/display" >"$logs/xvfb.log" 2>&1 &
started Xvfb $!
wait_until 10 $! file_has_line "$session_dir/display" || fail "Xvfb did not start" "$logs/xvfb.log"
export DISPLAY=":$(head -n 1 "$session_dir/display")"

# 3. Session bus.
dbus-daemon --session --nofork --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    --print-address=3 3>"$session_dir/bus-address" >"$logs/dbus.log" 2>&1 &
started dbus-daemon $!
wait_until 10 $! file_has_line "$session_dir/bus-address" ||
    fail "dbus-daemon did not start" "$logs/dbus.log"
export DBUS_SESSION_BUS_ADDRESS
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$session_dir/bus-address")

# 4. Accessibility on before any Qt client starts: Qt reads org.a11y.Status only at start.
atspi_launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    [[ -x "$candidate" ]] && atspi_launcher=$candidate && break
done
[[ -n "$atspi_launcher" ]] || fail "at-spi-bus-launcher not found (run scripts/deps.sh)"
"$atspi_launcher" --launch-immediately >"$logs/at-spi.log" 2>&1 &
started at-spi-bus-launcher $!
wait_until 10 $! bus_name_has_owner org.a11y.Bus ||
    fail "the accessibility bus did not start" "$logs/at-spi.log"
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true \
    >/dev/null || fail "could not enable accessibility" "$logs/at-spi.log"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# 5. PulseAudio: a speaker, and a microphone fed by a sink. Qt hides monitor sources, so the
# microphone is a remap of the feed sink's monitor.
mkdir -m 0700 "$XDG_RUNTIME_DIR/pulse" "$XDG_CONFIG_HOME/pulse"
pulse_socket="$XDG_RUNTIME_DIR/pulse/native"
# Clients must never spawn a daemon of their own when ours is gone.
echo "autospawn = no" >"$XDG_CONFIG_HOME/pulse/client.conf"
cat >"$session_dir/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse_socket
load-module module-null-sink sink_name=$speaker sink_properties=device.description=Virtual_speaker
load-module module-null-sink sink_name=$mic_feed sink_properties=device.description=Virtual_microphone_feed
load-module module-remap-source source_name=$mic master=$mic_feed.monitor source_properties=device.description=Virtual_microphone
set-default-sink $speaker
set-default-source $mic
PA
export PULSE_SERVER="unix:$pulse_socket"
# As root PulseAudio warns but runs in per-user mode (--system=no).
pulseaudio --daemonize=no --system=no --exit-idle-time=-1 --disallow-exit -n \
    -F "$session_dir/pulse.pa" --log-target=stderr >"$logs/pulseaudio.log" 2>&1 &
started pulseaudio $!
wait_until 10 $! pactl info || fail "PulseAudio did not start" "$logs/pulseaudio.log"
# An idle null sink delivers no data at all, and right after the first stream starts it delivers
# in 2 s blocks: keep a silent low-latency stream playing and wait until the microphone flows.
pacat --playback --device="$mic_feed" --latency-msec=20 --format=s16le --rate=16000 \
    --channels=1 </dev/zero >"$logs/pacat.log" 2>&1 &
started pacat $!
wait_until 10 $! mic_delivers_audio || fail "the virtual microphone delivers no audio" \
    "$logs/pacat.log" "$logs/pulseaudio.log"
export TAVREN_TEST_MIC_FEED=$mic_feed TAVREN_TEST_MIC=$mic TAVREN_TEST_SPEAKER=$speaker

# 6. Keyring, unlocked with an empty password. The newline on stdin is essential: without it no
# login keyring is made and the first store opens an invisible prompt that hangs.
gnome-keyring-daemon --foreground --unlock --components=secrets <<<'' >"$logs/keyring.log" 2>&1 &
started gnome-keyring-daemon $!
keyring_ready() {
    [[ -f "$XDG_DATA_HOME/keyrings/login.keyring" ]] && bus_name_has_owner org.freedesktop.secrets
}
wait_until 10 $! keyring_ready || fail "gnome-keyring did not start" "$logs/keyring.log"

# 7. Window manager, for _NET_ACTIVE_WINDOW and focus changes. The GNOME-family ones read their
# settings through GSettings: from memory here, with no settings daemon to start.
export TAVREN_TEST_WM=
if ((${#wm_command[@]} > 0)); then
    command -v "${wm_command[0]}" >/dev/null || fail "$wm is not installed (run scripts/deps.sh)"
    GSETTINGS_BACKEND=memory "${wm_command[@]}" >"$logs/$wm.log" 2>&1 &
    started "$wm" $!
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
    wait_until 20 $! wm_ready || fail "$wm did not start" "$logs/$wm.log"
    TAVREN_TEST_WM=$wm
fi

ready_ms=$(((${EPOCHREALTIME/./} - started_us) / 1000))
say "ready in ${ready_ms} ms (DISPLAY=$DISPLAY, microphone $mic fed by $mic_feed," \
    "speaker $speaker${TAVREN_TEST_WM:+, $TAVREN_TEST_WM})"

# The command runs in the background so that a signal to this script is handled at once (bash
# runs traps only between foreground commands): it is passed on, and the session stops after.
"$@" <&0 &
command_pid=$!
trap 'kill -HUP "$command_pid" 2>/dev/null || true' HUP
trap 'kill -INT "$command_pid" 2>/dev/null || true' INT
trap 'kill -TERM "$command_pid" 2>/dev/null || true' TERM
status=0
while :; do
    wait "$command_pid" && status=0 || status=$?
    kill -0 "$command_pid" 2>/dev/null || break
done
exit "$status"
