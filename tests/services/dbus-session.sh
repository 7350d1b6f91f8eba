#!/bin/sh
# A private D-Bus session bus for tests (MPRIS, playerctl).
#
#   eval "$(tests/services/dbus-session.sh start)"   # prints DBUS_SESSION_BUS_ADDRESS
#   tests/services/dbus-session.sh stop              # uses TONEWELL_DBUS_PIDFILE
#
# TONEWELL_TEST_RUNTIME chooses the directory for the bus socket and pid file (default: a fresh
# mktemp -d, removed by stop).
set -eu

die() {
    echo "dbus-session.sh: $*" >&2
    exit 1
}

start() {
    command -v dbus-daemon >/dev/null || die "dbus-daemon is not installed (apt-get install dbus)"
    if [ -n "${TONEWELL_TEST_RUNTIME:-}" ]; then
        dir=$TONEWELL_TEST_RUNTIME
        mkdir -p "$dir"
    else
        dir=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-dbus.XXXXXX")
        : >"$dir/.remove-on-stop"
    fi
    dir=$(cd "$dir" && pwd)
    pidfile=$dir/dbus-daemon.pid

    # Address and pid go to files so that the forked daemon holds none of our output open.
    dbus-daemon --session --fork --address="unix:path=$dir/bus" \
        --print-address=3 --print-pid=4 3>"$dir/dbus.address" 4>"$pidfile" </dev/null ||
        die "dbus-daemon did not start"
    address=$(head -n 1 "$dir/dbus.address")
    [ -n "$address" ] || die "dbus-daemon printed no address"

    printf 'export DBUS_SESSION_BUS_ADDRESS=%s\n' "'$address'"
    printf 'export TONEWELL_DBUS_PIDFILE=%s\n' "'$pidfile'"
    printf 'export TONEWELL_TEST_SERVICES=1\n'
}

stop() {
    pidfile=${TONEWELL_DBUS_PIDFILE:-${TONEWELL_TEST_RUNTIME:+$TONEWELL_TEST_RUNTIME/dbus-daemon.pid}}
    [ -n "$pidfile" ] && [ -f "$pidfile" ] || return 0
    pid=$(head -n 1 "$pidfile")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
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
