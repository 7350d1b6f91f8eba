#!/usr/bin/env bash
# The window's costs under Xvfb (software OpenGL): the time from starting `tonewell` to the first
# frame of its tabs (median of --runs starts), the CPU it uses while open with nothing playing,
# and its peak resident set size while a song plays in it next to `tonewell play`'s for the same
# file. Each window runs on a fresh home folder and the null audio output.
set -euo pipefail

usage() {
    cat <<'USAGE'
usage: bench/window.sh [--runs N] [--idle-seconds N] [--play-seconds N]
  --runs N          starts to time (default 10)
  --idle-seconds N  how long the idle window's CPU is sampled (default 20)
  --play-seconds N  how long each player plays before it is stopped (default 15)
env: TONEWELL_BIN   tonewell binary (default build/src/app/tonewell)
     TONEWELL_FRAMES_BIN  the visualizer frame benchmark
                          (default build/bench/window/bench_visualizer_frames)
USAGE
}

die() {
    echo "window.sh: $*" >&2
    exit 1
}

runs=10
idle=20
play=15
while (($#)); do
    case $1 in
    --runs | --idle-seconds | --play-seconds)
        [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || die "$1 needs a positive integer"
        case $1 in
        --runs) runs=$2 ;;
        --idle-seconds) idle=$2 ;;
        --play-seconds) play=$2 ;;
        esac
        shift 2
        ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        usage >&2
        die "unknown argument: $1"
        ;;
    esac
done

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tonewell=${TONEWELL_BIN:-$repo/build/src/app/tonewell}
[[ -x $tonewell ]] || die "no tonewell binary at $tonewell: build it or set TONEWELL_BIN"
frames=${TONEWELL_FRAMES_BIN:-$repo/build/bench/window/bench_visualizer_frames}
[[ -x $frames ]] || die "no frame benchmark at $frames: build it or set TONEWELL_FRAMES_BIN"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package 'time')"
for tool in Xvfb sox; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-deps)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-window.XXXXXX")
xvfb_pid=
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; Xvfb names it on the descriptor it is given.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 display <&"$displayfd" || die "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$display
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

window_env=(env TONEWELL_AUDIO_OUTPUT=null QT_LOGGING_RULES=tonewell.window.info=true)
now_ns() { date +%s%N; }

# Starts the window (with any files to play) in the background on home folder $1 and waits for
# its first frame; sets window_pid, and started_ns to the nanoseconds that took.
start_window() {
    local home=$1
    shift
    local started
    started=$(now_ns)
    "${window_env[@]}" "TONEWELL_HOME=$home" "$tonewell" gui "$@" 2>"$work/log" >/dev/null &
    window_pid=$!
    until grep -q "first frame shown" "$work/log"; do
        kill -0 "$window_pid" 2>/dev/null || die "the window ended before its first frame"
        sleep 0.002
    done
    started_ns=$(($(now_ns) - started))
}

stop_window() {
    kill -TERM "$window_pid"
    wait "$window_pid" || die "the window did not end cleanly on SIGTERM"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# 1. Start to first frame. The first start of a home folder also writes its store and folders,
# as a user's first start does; later starts find them.
mkdir "$work/home"
for ((run = 1; run <= runs; run++)); do
    start_window "$work/home"
    stop_window
    echo "$started_ns" >>"$work/starts"
    awk -v run="$run" -v ns="$started_ns" 'BEGIN { printf "start %2d: %.3f s\n", run, ns / 1e9 }'
done
printf 'start to first frame, median of %d: %.3f s\n' "$runs" \
    "$(median <"$work/starts" | awk '{ print $1 / 1e9 }')"

# 2. Idle: open, settled, nothing playing.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
start_window "$work/home"
sleep 3
before=$(ticks "$window_pid")
sleep "$idle"
after=$(ticks "$window_pid")
stop_window
hz=$(getconf CLK_TCK)
awk -v t="$((after - before))" -v hz="$hz" -v s="$idle" \
    'BEGIN { printf "idle window: %.2f %% of one core over %d s\n", t * 100 / (hz * s), s }'

# 3. Peak memory while a song plays, in the window and in `tonewell play`.
input=$work/input.flac
sox -R -n -r 44100 -c 2 -b 16 "$input" synth 600 pinknoise gain -n -6
/usr/bin/time -f '%M' -o "$work/rss-window" \
    "${window_env[@]}" "TONEWELL_HOME=$work/home" "$tonewell" gui "$input" 2>/dev/null &
time_pid=$!
sleep "$play"
pkill -TERM -P "$time_pid" || true
wait "$time_pid" || die "the playing window did not end cleanly"
/usr/bin/time -f '%M' -o "$work/rss-play" \
    env TONEWELL_AUDIO_OUTPUT=null "TONEWELL_HOME=$work/home" timeout -s INT "$play" \
    "$tonewell" play "$input" >/dev/null 2>&1 || true
awk -v w="$(tail -1 "$work/rss-window")" -v p="$(tail -1 "$work/rss-play")" \
    'BEGIN { printf "peak RSS playing: window %.1f MB, tonewell play %.1f MB\n", w / 1024, p / 1024 }'

# 4. The visualizer drawn while the song plays: frame rate and times, CPU, memory.
for style in circle bars; do
    mkdir -p "$work/home-$style"
    env TONEWELL_HOME="$work/home-$style" QT_LOGGING_RULES='*.debug=false' \
        "$frames" "$input" "$play" "$style" 2>/dev/null
done
