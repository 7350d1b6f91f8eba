#!/usr/bin/env bash
# Wi-Fi Sync upload speed on loopback: a generated 1 GB file sent by `curl -F` to
# `tonewell wifi-sync`, alternating with the same bytes sent into socat writing a file (the
# loopback and disk ceiling); then 8 concurrent uploads of 128 MB. Prints the median MB/s of
# each and the server's peak resident memory (VmHWM).
#   bench/wifi-upload.sh [RUNS]   (TONEWELL_BUILD_DIR picks the build, default build/)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TONEWELL_BUILD_DIR:-$root/build}"
tonewell="$build/src/app/tonewell"
runs="${1:-3}"
for tool in curl socat; do
  command -v "$tool" >/dev/null || { echo "wifi-upload: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[ -x "$tonewell" ] || { echo "wifi-upload: build tonewell first ($tonewell)" >&2; exit 1; }

work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export TONEWELL_HOME="$work/home"
staging="$TONEWELL_HOME/data/Documents/WifiSync"

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
mbps() { echo "scale=1; $1 / 1000000 / ($3 - $2)" | bc; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

start_server() {
  port="$(free_port)"
  "$tonewell" wifi-sync --bind 127.0.0.1 --port "$port" >"$work/server.out" 2>"$work/server.err" &
  server=$!
  for _ in $(seq 100); do
    grep -q "^http://" "$work/server.out" 2>/dev/null && return
    sleep 0.1
  done
  echo "wifi-upload: the server did not start: $(cat "$work/server.err")" >&2
  exit 1
}
stop_server() {
  peak="$(awk '/VmHWM/ {print $2 / 1024}' "/proc/$server/status")"
  kill -INT "$server"
  wait "$server" || true
  server=""
}

# Other work on the machine shares the cores: the figures only compare within one run.
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
head -c 1000000000 /dev/urandom >"$work/big.bin"
size=$(stat -c %s "$work/big.bin")

# One large file.
start_server
ours=()
ceiling=()
for _ in $(seq "$runs"); do
  t0=$(now)
  curl -sSf -H 'Expect:' -o /dev/null -F "files[]=@$work/big.bin" -F path=/ \
    "http://127.0.0.1:$port/upload"
  t1=$(now)
  ours+=("$(mbps "$size" "$t0" "$t1")")
  cmp -s "$work/big.bin" "$staging/big.bin" || { echo "wifi-upload: stored bytes differ" >&2; exit 1; }
  rm -f "$staging/big.bin"

  sink_port="$(free_port)"
  socat -u "TCP-LISTEN:$sink_port,bind=127.0.0.1,reuseaddr" "OPEN:$work/sink.bin,creat,trunc" &
  sink=$!
  sleep 0.2
  t0=$(now)
  socat -u "OPEN:$work/big.bin" "TCP:127.0.0.1:$sink_port"
  wait "$sink"
  t1=$(now)
  ceiling+=("$(mbps "$size" "$t0" "$t1")")
  rm -f "$work/sink.bin"
done
stop_server
single_peak="$peak"

# Eight at once.
for i in $(seq 8); do head -c 128000000 "$work/big.bin" >"$work/part$i.bin"; done
rm -f "$work/big.bin"
start_server
concurrent=()
for _ in $(seq "$runs"); do
  t0=$(now)
  clients=()
  for i in $(seq 8); do
    curl -sSf -H 'Expect:' -o /dev/null -F "files[]=@$work/part$i.bin" -F path=/ \
      "http://127.0.0.1:$port/upload" &
    clients+=($!)
  done
  for client in "${clients[@]}"; do wait "$client"; done
  t1=$(now)
  concurrent+=("$(mbps $((8 * 128000000)) "$t0" "$t1")")
  [ "$(find "$staging" -name 'part*.bin' | wc -l)" -eq 8 ] || { echo "wifi-upload: an upload is missing" >&2; exit 1; }
  rm -f "$staging"/part*.bin
done
stop_server

printf 'wifi-upload (%s runs, median)\n' "$runs"
printf '  1 GB by curl -F to tonewell:   %s MB/s   (runs: %s)\n' "$(printf '%s\n' "${ours[@]}" | median)" "${ours[*]}"
printf '  1 GB into socat (ceiling):     %s MB/s   (runs: %s)\n' "$(printf '%s\n' "${ceiling[@]}" | median)" "${ceiling[*]}"
printf '  server peak RSS, 1 GB uploads: %.1f MB\n' "$single_peak"
printf '  8 x 128 MB at once, total:     %s MB/s   (runs: %s)\n' "$(printf '%s\n' "${concurrent[@]}" | median)" "${concurrent[*]}"
printf '  server peak RSS, 8 at once:    %.1f MB\n' "$peak"
printf '  load average before / after:   %s / %s\n' "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
