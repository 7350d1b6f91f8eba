#!/usr/bin/env bash
# The music library's scan against MPD's database update on the same generated folder, in one
# run: N files (default 10,000: MP3, FLAC, M4A and Ogg in turn, each tagged on its own, 50
# folders of 10 albums), read once beforehand so both run with a warm page cache. Then our
# unchanged rescan and the search per keystroke (bench_library), and the window's Home tab
# opening over that library under Xvfb (bench_library_frames).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TONEWELL_BUILD_DIR:-$root/build}
bench=${TONEWELL_LIBRARY_BENCH_BIN:-$build/bench/library/bench_library}
frames=${TONEWELL_LIBRARY_FRAMES_BIN:-$build/bench/window/bench_library_frames}
count=${1:-10000}

die() {
    echo "library.sh: $*" >&2
    exit 1
}
[[ -x $bench ]] || die "no bench_library at $bench (TONEWELL_BUILD_DIR)"
command -v ffmpeg >/dev/null || die "ffmpeg is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-library-bench.XXXXXX")
mpd_pid=
xvfb_pid=
cleanup() {
    [[ -n $mpd_pid ]] && kill "$mpd_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

echo "== making $count tagged files"
for ext in mp3 flac m4a ogg; do
    codec=()
    [[ $ext == m4a ]] && codec=(-c:a aac)
    [[ $ext == ogg ]] && codec=(-c:a libvorbis)
    ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=2" "${codec[@]}" "$work/base.$ext"
done
"$bench" make "$work" "$count" "$work"/base.mp3 "$work"/base.flac "$work"/base.m4a "$work"/base.ogg
# Warm: both scans find the files in the page cache.
find "$work/music" -type f -exec cat {} + >/dev/null

echo "== tonewell"
"$bench" run "$work"

if [[ -x $frames ]] && command -v Xvfb >/dev/null; then
    echo "== the window's Home tab over the same library (Xvfb)"
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    read -r -t 10 display <&"$displayfd" || die "Xvfb did not start: $(cat "$work/xvfb.log")"
    DISPLAY=:$display TONEWELL_AUDIO_OUTPUT=null "$frames" "$work/music" 5
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
else
    echo "== no bench_library_frames or Xvfb: the window's list is not timed"
fi

if command -v mpd >/dev/null && command -v mpc >/dev/null; then
    echo "== mpd (database update of the same folder)"
    mkdir -p "$work/mpd/playlists"
    port=$((6600 + RANDOM % 1000))
    cat >"$work/mpd/mpd.conf" <<CONF
music_directory "$work/music"
db_file "$work/mpd/database"
state_file "$work/mpd/state"
playlist_directory "$work/mpd/playlists"
log_file "$work/mpd/log"
bind_to_address "127.0.0.1"
port "$port"
audio_output {
    type "null"
    name "null"
}
CONF
    mpd --no-daemon "$work/mpd/mpd.conf" >/dev/null 2>&1 &
    mpd_pid=$!
    for _ in $(seq 100); do
        mpc -p "$port" status >/dev/null 2>&1 && break
        sleep 0.1
    done
    start=$(date +%s.%N)
    mpc -p "$port" --wait update >/dev/null
    end=$(date +%s.%N)
    songs=$(mpc -p "$port" stats | awk '/^Songs/ {print $2}')
    echo "mpd update: $songs songs, $(echo "($end - $start) * 1000" | bc | cut -d. -f1) ms"
    start=$(date +%s.%N)
    mpc -p "$port" --wait update >/dev/null
    end=$(date +%s.%N)
    echo "mpd unchanged update: $(echo "($end - $start) * 1000" | bc | cut -d. -f1) ms"
else
    echo "== mpd and mpc are not installed: no comparison (scripts/install-deps lists them)"
fi
