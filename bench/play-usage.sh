#!/usr/bin/env bash
# CPU and memory cost of real-time playback: `tonewell play` on the null output (real-time clock,
# no device) over a generated file, measured by GNU time. For scale, two peers play the same file
# in real time with no effects, taking turns with ours: `ffmpeg -re` decoding into its null muxer,
# and `ffplay -nodisp` on SDL's dummy audio driver. Prints CPU seconds per audio second and the
# peak resident set size of each run, then their medians and the peers' CPU over ours: a single
# run on a shared machine says little.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/play-usage.sh [--seconds N] [--runs N]
  --seconds N   length of the generated file (default 30); each run takes that long
  --runs N      how many runs of each player (default 3)
env: TONEWELL_BIN   tonewell binary (default build/src/app/tonewell)
EOF
}

die() {
    echo "play-usage.sh: $*" >&2
    exit 1
}

seconds=30
runs=3
while (($#)); do
    case $1 in
    --runs)
        [[ $# -ge 2 ]] || die "--runs needs a value"
        runs=$2
        shift 2
        ;;
    --seconds)
        [[ $# -ge 2 ]] || die "--seconds needs a value"
        seconds=$2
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
[[ $seconds =~ ^[1-9][0-9]*$ ]] || die "--seconds must be a positive integer, got '$seconds'"
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs must be a positive integer, got '$runs'"

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tonewell=${TONEWELL_BIN:-$repo/build/src/app/tonewell}
[[ -x $tonewell ]] || die "no tonewell binary at $tonewell: build it or set TONEWELL_BIN"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package 'time')"
for tool in sox ffmpeg ffplay; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-deps)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-play.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A compressed file, so the measure includes decoding as well as the effects chain.
input=$work/input.flac
sox -R -m \
    -v 0.5 "|sox -R -n -r 44100 -c 2 -p synth $seconds pinknoise pinknoise" \
    -v 0.12 "|sox -R -n -r 44100 -c 2 -p synth $seconds sine 55 sine 82.41 tremolo 2 60" \
    -b 16 "$input" gain -n -6

mkdir "$work/home"
names=(ours ffmpeg ffplay)
# Each player as one command line; env execs the player, so GNU time measures it alone.
command_for() {
    case $1 in
    ours) cmd=(env TONEWELL_AUDIO_OUTPUT=null "TONEWELL_HOME=$work/home" "$tonewell" play "$input") ;;
    ffmpeg) cmd=(ffmpeg -nostdin -hide_banner -loglevel error -re -i "$input" -f null -) ;;
    ffplay) cmd=(env SDL_AUDIODRIVER=dummy ffplay -nodisp -autoexit -loglevel error "$input") ;;
    esac
}
field() { awk -F': ' -v k="$1" '$1 ~ k { print $2 }' "$work/time.txt"; }
for ((run = 1; run <= runs; run++)); do
    for name in "${names[@]}"; do
        status=0
        command_for "$name"
        /usr/bin/time -v -o "$work/time.txt" "${cmd[@]}" </dev/null >"$work/play.log" 2>&1 ||
            status=$?
        if ((status != 0)); then
            cat "$work/play.log" >&2
            die "$name exited with $status"
        fi
        user=$(field 'User time \\(seconds\\)')
        sys=$(field 'System time \\(seconds\\)')
        rss_kb=$(field 'Maximum resident set size')
        awk -v u="$user" -v s="$sys" -v n="$seconds" -v r="$rss_kb" -v i="$run" -v p="$name" 'BEGIN {
            printf "run %d %-6s cpu %.2f s (user %.2f, system %.2f), cpu / audio %.4f, peak rss %.1f MB\n",
                i, p, u + s, u, s, (u + s) / n, r / 1024
            printf "%.6f %.1f\n", (u + s) / n, r / 1024 > "/dev/stderr"
        }' 2>>"$work/$name.txt"
    done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf 'audio: %d s, %d runs each\n' "$seconds" "$runs"
printf '%-8s %12s %16s %14s\n' player "cpu / audio" "peak rss (MB)" "cpu vs ours"
ours=$(cut -d' ' -f1 "$work/ours.txt" | median)
for name in "${names[@]}"; do
    cpu=$(cut -d' ' -f1 "$work/$name.txt" | median)
    rss=$(cut -d' ' -f2 "$work/$name.txt" | median)
    awk -v p="$name" -v c="$cpu" -v r="$rss" -v o="$ours" \
        'BEGIN { printf "%-8s %12.4f %16.1f %13.2fx\n", p, c, r, (o > 0 ? c / o : 0) }'
done
