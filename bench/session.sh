#!/usr/bin/env bash
# Remote control over MPRIS on a D-Bus session bus of its own:
#  1. the round trip of a remote command to the engine (bench_remote_round_trip: PlayPause and
#     Next calls from a client connection, median and tail);
#  2. 1,000 rapid `playerctl next` / `play-pause` calls in a loop against `tonewell play` on the
#     null output: it must still run, its state must be the one the last command left (paused),
#     and the bus must hold no more match rules for it than before the loop.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TONEWELL_BIN:-$root/build/src/app/tonewell}
roundtrip=${TONEWELL_ROUNDTRIP_BIN:-$(dirname "$(dirname "$(dirname "$bin")")")/bench/session/bench_remote_round_trip}
loops=${1:-1000}

die() {
    echo "session.sh: $*" >&2
    exit 1
}
[[ -x $bin ]] || die "no tonewell at $bin (TONEWELL_BIN)"
[[ -x $roundtrip ]] || die "no bench_remote_round_trip at $roundtrip (TONEWELL_ROUNDTRIP_BIN)"
command -v playerctl >/dev/null || die "playerctl is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-session-bench.XXXXXX")
player=
cleanup() {
    [[ -n $player ]] && kill "$player" 2>/dev/null || true
    TONEWELL_TEST_RUNTIME=$work/bus "$root/tests/services/dbus-session.sh" stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
eval "$(TONEWELL_TEST_RUNTIME=$work/bus "$root/tests/services/dbus-session.sh" start)"

echo "== round trip of a remote command to the engine"
"$roundtrip" 2000

echo "== $loops playerctl calls, next and play-pause in turn"
for i in 1 2 3; do
    sox -n -r 44100 -c 2 "$work/tone$i.wav" synth 60 sine $((330 * i)) vol 0.25
done
mkfifo "$work/input"
TONEWELL_HOME=$work/home TONEWELL_AUDIO_OUTPUT=null \
    "$bin" play "$work/tone1.wav" "$work/tone2.wav" "$work/tone3.wav" <"$work/input" \
    >"$work/out" 2>"$work/err" &
player=$!
exec 3>"$work/input"
for _ in $(seq 50); do
    playerctl -p tonewell status >/dev/null 2>&1 && break
    sleep 0.1
done
stats() {
    local owner
    owner=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetNameOwner string:org.mpris.MediaPlayer2.tonewell | sed -n 's/.*string "\(.*\)"/\1/p')
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.Debug.Stats.GetConnectionStats "string:$owner" 2>/dev/null |
        awk '/"MatchRules"/ { getline; print $NF }'
}
before=$(stats || true)
start=$(date +%s.%N)
for ((i = 1; i <= loops; i++)); do
    if ((i % 2)); then
        playerctl -p tonewell next
    else
        playerctl -p tonewell play-pause
    fi
done
end=$(date +%s.%N)
after=$(stats || true)
status=$(playerctl -p tonewell status)
echo "status" >&3
sleep 0.5
kill -0 "$player" 2>/dev/null || die "tonewell play died: $(cat "$work/err")"
echo "calls: $loops in $(awk "BEGIN { printf \"%.1f\", $end - $start }") s (each a playerctl process)"
echo "final status: $status (expected Paused); play's own: $(tail -n 1 "$work/out" | cut -f1)"
echo "match rules of the player: before ${before:-n/a}, after ${after:-n/a}"
exec 3>&-
[[ $status == Paused ]] || die "the final state is not the last command's"
[[ -z $before || $before == "$after" ]] || die "the player's match rules grew"
