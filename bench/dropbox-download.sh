#!/usr/bin/env bash
# Dropbox download speed and memory: a file from the fake Dropbox API (sent with sendfile) over
# loopback through `tonewell dropbox get`, alternating with `curl -o` on the same request;
# median MB/s and peak RSS of each, the median of the per-run ratio ours/curl (the runs are
# paired, so a machine shared with other work weighs on both alike), the load average before and
# after, and tonewell's peak RSS for a 1 MB file (memory must stay flat: the file streams to disk).
#   bench/dropbox-download.sh [MB] [runs]     (default 1024 MB, 5 runs; build in $TONEWELL_BUILD_DIR or build/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TONEWELL_BUILD_DIR:-$root/build}
tonewell=$build/src/app/tonewell
mb=${1:-1024}
runs=${2:-5}
[ -x "$tonewell" ] || { echo "dropbox-download.sh: build tonewell first ($tonewell)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-bench-dropbox.XXXXXX")
fake_pid=""
cleanup() {
    [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/dropbox" "$work/home/config" "$work/curl"
head -c $((mb * 1024 * 1024)) /dev/urandom > "$work/dropbox/big.mp3"
head -c $((1024 * 1024)) /dev/urandom > "$work/dropbox/small.mp3"

python=$(command -v /usr/bin/python3 || command -v python3)
"$python" "$root/tests/services/dropbox/fake-dropbox.py" --root "$work/dropbox" \
    --app-key benchkey > "$work/fake.out" &
fake_pid=$!
for _ in $(seq 100); do grep -q '^PORT ' "$work/fake.out" 2>/dev/null && break; sleep 0.1; done
url="http://127.0.0.1:$(awk '/^PORT/ { print $2 }' "$work/fake.out")"

# A signed-in account, as the sign-in would have stored it (no Secret Service here).
tokens=$(curl -s -X POST -d '{"issue": true}' "$url/_control")
access=$("$python" -c 'import json,sys; print(json.load(sys.stdin)["access_token"])' <<< "$tokens")
(umask 077; "$python" -c 'import json,sys; t=json.load(sys.stdin); print(json.dumps({"access_token": t["access_token"], "refresh_token": t["refresh_token"]}))' \
    <<< "$tokens" > "$work/home/config/dropbox.token")

export TONEWELL_HOME=$work/home TONEWELL_AUDIO_OUTPUT=null TONEWELL_DROPBOX_APP_KEY=benchkey
export TONEWELL_DROPBOX_API_URL=$url TONEWELL_DROPBOX_CONTENT_URL=$url TONEWELL_DROPBOX_AUTH_URL=$url
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tonewell-bench-bus
music=$work/home/data/Documents/Music

# Runs one command under GNU time; prints "seconds kB".
measure() {
    local start end
    start=$(date +%s.%N)
    /usr/bin/time -f '%M' -o "$work/rss" "$@" > /dev/null
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(cat "$work/rss")"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The fake hashes a file once per version: do it before the clock runs, for both.
for name in big small; do
    curl -sf -o /dev/null -X POST -H "Authorization: Bearer $access" -H 'Content-Type: application/json' \
        -d "{\"path\": \"/$name.mp3\"}" "$url/2/files/get_metadata"
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A secs kbs
ratios=""
for run in $(seq "$runs"); do
    rm -f "$music/big.mp3" "$work/curl/big.mp3"
    read -r t kb < <(measure "$tonewell" dropbox get /big.mp3)
    [ -f "$music/big.mp3" ] || { echo "dropbox-download.sh: tonewell did not land the file" >&2; exit 1; }
    secs[ours]+="$t "; kbs[ours]+="$kb "
    printf '  run %d ours %s s %s kB\n' "$run" "$t" "$kb" >&2
    read -r t kb < <(measure curl -sf -o "$work/curl/big.mp3" -X POST \
        -H "Authorization: Bearer $access" -H 'Dropbox-API-Arg: {"path":"/big.mp3"}' \
        "$url/2/files/download")
    secs[curl]+="$t "; kbs[curl]+="$kb "
    ours_t=$(awk '{ print $(NF) }' <<< "${secs[ours]}")
    ratios+="$(awk -v o="$ours_t" -v c="$t" 'BEGIN { printf "%.3f", c / o }') "
    printf '  run %d curl %s s %s kB\n' "$run" "$t" "$kb" >&2
done
rm -f "$music/small.mp3"
read -r _ small_kb < <(measure "$tonewell" dropbox get /small.mp3)

echo "Dropbox download of $mb MB over loopback, median of $runs runs (load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after):"
for name in ours curl; do
    s=$(tr ' ' '\n' <<< "${secs[$name]}" | grep . | median)
    k=$(tr ' ' '\n' <<< "${kbs[$name]}" | grep . | median)
    printf '  %-5s %8.1f MB/s  peak RSS %6.1f MB\n' "$name" "$(awk -v s="$s" -v m="$mb" 'BEGIN { print m / s }')" \
        "$(awk -v k="$k" 'BEGIN { print k / 1024 }')"
done
printf '  ours/curl speed, median of the per-run ratios: %.2f\n' "$(tr ' ' '\n' <<< "$ratios" | grep . | median)"
printf '  ours, a 1 MB file: peak RSS %.1f MB\n' "$(awk -v k="$small_kb" 'BEGIN { print k / 1024 }')"
