#!/usr/bin/env bash
# A 4000x3000 PNG screenshot made ready to upload (decode, JPEG at quality 25, Base64, on the
# thread pool as the report form does) against ImageMagick's `convert IN -quality 25 OUT.jpg`
# on the same file in the same run: median seconds and peak RSS of each, the JPEG sizes, and
# the longest the form's thread went without its 1 ms timer meanwhile.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TONEWELL_BUILD_DIR:-$root/build}
bench=${TONEWELL_FEEDBACK_BENCH_BIN:-$build/bench/feedback/bench_feedback}
runs=${1:-5}

die() {
    echo "feedback.sh: $*" >&2
    exit 1
}
[[ -x $bench ]] || die "no bench_feedback at $bench (TONEWELL_BUILD_DIR)"
command -v convert >/dev/null || die "ImageMagick's convert is not installed"
command -v ffmpeg >/dev/null || die "ffmpeg is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-feedback-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A busy test picture: gradients, text and edges, as a screenshot has.
ffmpeg -v error -f lavfi -i "testsrc2=size=4000x3000:rate=1" -frames:v 1 "$work/shot.png"
ffmpeg -v error -f lavfi -i "testsrc2=size=16x16:rate=1" -frames:v 1 "$work/tiny.png"
echo "input: 4000x3000 PNG, $(stat -c %s "$work/shot.png") bytes"

# One run: "seconds peakKB" on stdout, the command's own output in $work/out.
run_once() {
    local TIMEFORMAT=%R
    { time /usr/bin/time -f %M -o "$work/rss" bash -c "$1" >"$work/out" 2>"$work/err"; } \
        2>"$work/time" || die "this command failed: $1 ($(cat "$work/err"))"
    echo "$(cat "$work/time") $(tail -n 1 "$work/rss")"
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours="'$bench' '$work/shot.png'"
peer="convert '$work/shot.png' -quality 25 '$work/peer.jpg'"
run_once "$ours" >/dev/null
run_once "$peer" >/dev/null
# What the program costs before any image: the same run on a 16x16 picture.
read -r _ baseline < <(run_once "'$bench' '$work/tiny.png'")
declare -A times rss
gaps=""
for ((i = 1; i <= runs; i++)); do
    read -r t kb < <(run_once "$ours")
    times[ours]+="$t "
    rss[ours]+="$kb "
    read -r _ jpeg base64 gap <"$work/out"
    gaps+="$gap "
    read -r t kb < <(run_once "$peer")
    times[convert]+="$t "
    rss[convert]+="$kb "
done

echo "ours:    decode + JPEG q25 + Base64 -> $jpeg bytes of JPEG, $base64 of Base64"
echo "convert: -quality 25 -> $(stat -c %s "$work/peer.jpg") bytes of JPEG"
echo
echo "median of $runs runs (wall seconds, peak RSS):"
for name in ours convert; do
    printf '  %-8s %7.3f s  %7.1f MB\n' "$name" "$(median "${times[$name]}")" \
        "$(awk -v k="$(median "${rss[$name]}")" 'BEGIN { print k / 1024 }')"
done
echo
echo "ours without an image (16x16): $(awk -v k="$baseline" 'BEGIN { printf "%.1f", k / 1024 }') MB;" \
    "for the image: $(awk -v k="$(median "${rss[ours]}")" -v b="$baseline" 'BEGIN { printf "%.1f", (k - b) / 1024 }') MB"
echo "decoded image: $(awk 'BEGIN { print 4000 * 3000 * 4 / 1048576 }') MB; decoded + 3 x JPEG:" \
    "$(awk -v j="$jpeg" 'BEGIN { printf "%.1f", (4000 * 3000 * 4 + 3 * j) / 1048576 }') MB"
echo "longest main-thread gap per run (ms): $gaps"
echo "ratio convert/ours (time): $(awk -v a="$(median "${times[convert]}")" -v b="$(median "${times[ours]}")" 'BEGIN { printf "%.2f", a / b }')"
