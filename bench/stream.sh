#!/usr/bin/env bash
# Internet radio on loopback, against the fake Icecast-style server of tests/services/stream:
#  1. stream start to first audio: our stream player (a process that exits when its first audio
#     reaches the output) against `ffplay -nodisp -autoexit` playing the same 0.1 s file from
#     the same server, in the same run (hyperfine; ffplay's figure includes its 0.1 s of audio
#     and both include start-up and exit);
#  2. a long run of a 128 kb/s stream (STREAM_BENCH_SECONDS, default 600): CPU in percent of one
#     core and RSS every 30 s, which should stay flat.
# Ours plays on the wav: output (real-time blocks of 1024 frames, like a sound card's period),
# ffplay on SDL's dummy driver, so no sound device is needed.
# Usage: bench/stream.sh [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-${TONEWELL_BUILD_DIR:-$root/build}}
seconds=${STREAM_BENCH_SECONDS:-600}
bench=$build/bench/stream/stream_bench
cmake --build "$build" --target stream_bench >/dev/null

work=$(mktemp -d)
server_pid=""
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

serve() { # MP3 FILE: starts the fake server on it; prints its base address
    python3 "$root/tests/services/stream/fake_icecast.py" --mp3 "$1" >"$work/port" &
    server_pid=$!
    for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
    base="http://127.0.0.1:$(head -1 "$work/port")"
    : >"$work/port"
}
tone() { # SECONDS FILE
    ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=$1:sample_rate=44100" \
        -ac 2 -b:a 128k -id3v2_version 0 -write_xing 0 "$2"
}

tone 0.1 "$work/short.mp3"
serve "$work/short.mp3"
url="$base/file.mp3"
echo "== stream start to first audio ($url)"
export SDL_AUDIODRIVER=dummy
hyperfine --warmup 2 --runs 20 --export-json "$work/start.json" \
    -n tonewell "TONEWELL_AUDIO_OUTPUT=wav:$work/out.wav $bench $url" \
    -n ffplay "ffplay -loglevel error -nodisp -autoexit $url"
jq -r '.results[] | "\(.command): median \(.median * 1000 | floor) ms"' "$work/start.json"
kill "$server_pid"

tone 60 "$work/tone.mp3"
serve "$work/tone.mp3"
url="$base/stream.mp3"
export TONEWELL_AUDIO_OUTPUT=null

echo "== $seconds s of the 128 kb/s stream: elapsed s, CPU % of one core, RSS kB"
"$bench" "$url" --seconds "$seconds"
