#!/bin/sh
# A private PulseAudio daemon for tests: a null sink "tonewell_test" at 48 kHz (record it from
# "tonewell_test.monitor") and module-role-cork, reachable only through a socket in a temp dir.
#
#   eval "$(tests/services/pulseaudio.sh start)"   # prints the environment clients need
#   tests/services/pulseaudio.sh stop              # uses TONEWELL_PULSE_PIDFILE
#
# TONEWELL_TEST_RUNTIME chooses the directory (default: a fresh mktemp -d, removed by stop).
# The daemon gets that directory as HOME and XDG_RUNTIME_DIR, which is what lets it run as root
# (it warns that root is not intended; that is harmless here) and keeps it away from the
# user's own configuration, cookie and sockets.
set -eu

die() {
    echo "pulseaudio.sh: $*" >&2
    exit 1
}

# A zombie (left when no init reaps the daemon) counts as gone.
alive() {
    state=$(ps -o stat= -p "$1" 2>/dev/null) && [ "${state#Z}" = "$state" ]
}

start() {
    command -v pulseaudio >/dev/null || die "pulseaudio is not installed (apt-get install pulseaudio)"
    command -v pactl >/dev/null || die "pactl is not installed (apt-get install pulseaudio-utils)"

    if [ -n "${TONEWELL_TEST_RUNTIME:-}" ]; then
        dir=$TONEWELL_TEST_RUNTIME
        mkdir -p "$dir"
        owned=
    else
        dir=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-pulse.XXXXXX")
        owned=1
    fi
    dir=$(cd "$dir" && pwd)
    socket=$dir/native
    pidfile=$dir/pulseaudio.pid
    log=$dir/pulseaudio.log
    [ -n "$owned" ] && : >"$dir/.remove-on-stop"

    # The daemon's output goes to a file: a child holding our stdout would make the caller's
    # $(...) wait for the daemon to exit.
    HOME=$dir XDG_RUNTIME_DIR=$dir PULSE_RUNTIME_PATH=$dir PULSE_STATE_PATH=$dir/state \
        nohup pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=no --disallow-exit \
        --use-pid-file=no --log-target=stderr \
        -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
        -L "module-null-sink sink_name=tonewell_test rate=48000" \
        -L module-role-cork \
        </dev/null >"$log" 2>&1 &
    pid=$!
    echo "$pid" >"$pidfile"

    export PULSE_SERVER="unix:$socket"
    export PULSE_COOKIE="$dir/.config/pulse/cookie"
    tries=0
    until HOME=$dir pactl info >/dev/null 2>&1; do
        if ! alive "$pid" || [ "$tries" -ge 100 ]; then
            echo "pulseaudio.sh: the daemon did not answer within 10 s; its log:" >&2
            sed 's/^/  /' "$log" >&2 || true
            TONEWELL_PULSE_PIDFILE=$pidfile stop
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    HOME=$dir pactl set-default-sink tonewell_test >/dev/null ||
        die "could not make tonewell_test the default sink"

    printf 'export PULSE_SERVER=%s\n' "'unix:$socket'"
    printf 'export PULSE_RUNTIME_PATH=%s\n' "'$dir'"
    printf 'export PULSE_COOKIE=%s\n' "'$dir/.config/pulse/cookie'"
    printf 'export TONEWELL_PULSE_PIDFILE=%s\n' "'$pidfile'"
    printf 'export TONEWELL_TEST_SERVICES=1\n'
}

stop() {
    pidfile=${TONEWELL_PULSE_PIDFILE:-${TONEWELL_TEST_RUNTIME:+$TONEWELL_TEST_RUNTIME/pulseaudio.pid}}
    [ -n "$pidfile" ] && [ -f "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    if kill "$pid" 2>/dev/null; then
        tries=0
        while alive "$pid" && [ "$tries" -lt 50 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
    dir=$(dirname "$pidfile")
    if [ -f "$dir/.remove-on-stop" ]; then
        rm -rf "$dir"
    fi
}

case "${1:-}" in
start) start ;;
stop) stop ;;
*) die "usage: $0 start|stop" ;;
esac
