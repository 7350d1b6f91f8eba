#!/usr/bin/env bash
# CPU and memory cost of playback: `tonewell play` on the null output (real-time clock, no
# device) over a generated file, measured by GNU time. Prints CPU seconds per audio second and
# the peak resident set size.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/play-usage.sh [--seconds N]
  --seconds N   length of the generated file (default 30); playback takes that long
env: TONEWELL_BIN   tonewell binary (default build/src/app/tonewell)
EOF
}

die() {
    echo "play-usage.sh: $*" >&2
    exit 1
}

seconds=30
while (($#)); do
    case $1 in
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

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tonewell=${TONEWELL_BIN:-$repo/build/src/app/tonewell}
[[ -x $tonewell ]] || die "no tonewell binary at $tonewell: build it or set TONEWELL_BIN"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package 'time')"
command -v sox >/dev/null || die "sox is not installed (scripts/install-deps)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-play.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A compressed file, so the measure includes decoding as well as the effects chain.
input=$work/input.flac
sox -R -m \
    -v 0.5 "|sox -R -n -r 44100 -c 2 -p synth $seconds pinknoise pinknoise" \
    -v 0.12 "|sox -R -n -r 44100 -c 2 -p synth $seconds sine 55 sine 82.41 tremolo 2 60" \
    -b 16 "$input" gain -n -6

mkdir "$work/home"
status=0
TONEWELL_AUDIO_OUTPUT=null TONEWELL_HOME=$work/home \
    /usr/bin/time -v -o "$work/time.txt" "$tonewell" play "$input" \
    </dev/null >"$work/play.log" 2>&1 || status=$?
if ((status != 0)); then
    cat "$work/play.log" >&2
    die "tonewell play exited with $status"
fi

field() { awk -F': ' -v k="$1" '$1 ~ k { print $2 }' "$work/time.txt"; }
user=$(field 'User time \\(seconds\\)')
sys=$(field 'System time \\(seconds\\)')
rss_kb=$(field 'Maximum resident set size')
wall=$(field 'Elapsed \\(wall clock\\)')

awk -v u="$user" -v s="$sys" -v n="$seconds" -v r="$rss_kb" -v w="$wall" 'BEGIN {
    printf "audio:       %d s\n", n
    printf "wall clock:  %s\n", w
    printf "cpu:         %.2f s (user %.2f, system %.2f)\n", u + s, u, s
    printf "cpu / audio: %.4f\n", (u + s) / n
    printf "peak rss:    %.1f MB\n", r / 1024
}'
