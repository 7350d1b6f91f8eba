#!/usr/bin/env bash
# CPU and memory cost of playback: `tonewell play` on the null output (real-time clock, no
# device) over a generated file, measured by GNU time. Prints CPU seconds per audio second and
# the peak resident set size of each run, then their medians: a single run on a shared machine
# says little.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/play-usage.sh [--seconds N] [--runs N]
  --seconds N   length of the generated file (default 30); each run takes that long
  --runs N      how many runs (default 3)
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
field() { awk -F': ' -v k="$1" '$1 ~ k { print $2 }' "$work/time.txt"; }
: >"$work/results.txt"
for ((run = 1; run <= runs; run++)); do
    status=0
    TONEWELL_AUDIO_OUTPUT=null TONEWELL_HOME=$work/home \
        /usr/bin/time -v -o "$work/time.txt" "$tonewell" play "$input" \
        </dev/null >"$work/play.log" 2>&1 || status=$?
    if ((status != 0)); then
        cat "$work/play.log" >&2
        die "tonewell play exited with $status"
    fi
    user=$(field 'User time \\(seconds\\)')
    sys=$(field 'System time \\(seconds\\)')
    rss_kb=$(field 'Maximum resident set size')
    awk -v u="$user" -v s="$sys" -v n="$seconds" -v r="$rss_kb" -v i="$run" 'BEGIN {
        printf "run %d: cpu %.2f s (user %.2f, system %.2f), cpu / audio %.4f, peak rss %.1f MB\n",
            i, u + s, u, s, (u + s) / n, r / 1024
        printf "%.6f %.1f\n", (u + s) / n, r / 1024 > "/dev/stderr"
    }' 2>>"$work/results.txt"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf 'audio:              %d s, %d runs\n' "$seconds" "$runs"
printf 'median cpu / audio: %.4f\n' "$(cut -d' ' -f1 "$work/results.txt" | median)"
printf 'median peak rss:    %.1f MB\n' "$(cut -d' ' -f2 "$work/results.txt" | median)"
