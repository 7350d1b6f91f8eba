#!/usr/bin/env bash
# Offline-render throughput of `tonewell render` against ffmpeg and sox: the same input, the same
# twelve peaking bands (seven equalizer bands, five bass bands) and volume 2.0, timed in one
# run with the commands taking turns. Prints each median and the peers' time divided by ours.
# Then the waveform picture of the same input, `tonewell waveform` against ffmpeg's showwavespic,
# with the peak resident memory of each.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/peers.sh [--runs N] [--minutes M] [--peers-only]
  --runs N       timed runs per command after one warm-up (default 5)
  --minutes M    length of the generated input (default 10)
  --peers-only   time only ffmpeg and sox (when tonewell is not built)
env: TONEWELL_BIN          tonewell binary (default build/src/app/tonewell)
     TONEWELL_BENCH_CACHE  where the input is generated once (default .cache/bench)
EOF
}

die() {
    echo "peers.sh: $*" >&2
    exit 1
}

runs=5
minutes=10
peers_only=0
while (($#)); do
    case $1 in
    --runs)
        [[ $# -ge 2 ]] || die "--runs needs a value"
        runs=$2
        shift 2
        ;;
    --minutes)
        [[ $# -ge 2 ]] || die "--minutes needs a value"
        minutes=$2
        shift 2
        ;;
    --peers-only)
        peers_only=1
        shift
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
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs must be a positive integer, got '$runs'"
[[ $minutes =~ ^[1-9][0-9]*$ ]] || die "--minutes must be a positive integer, got '$minutes'"

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tonewell=${TONEWELL_BIN:-$repo/build/src/app/tonewell}
cache=${TONEWELL_BENCH_CACHE:-$repo/.cache/bench}

for tool in ffmpeg sox /usr/bin/time; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/install-deps)"
done
if ((!peers_only)) && [[ ! -x $tonewell ]]; then
    die "no tonewell binary at $tonewell: build it, set TONEWELL_BIN, or pass --peers-only"
fi

# The twelve bands, all peaking with a bandwidth in octaves. Gains in dB.
eq_freqs=(50 150 400 1000 2000 6000 12000)
eq_gains=(4 2 -2 1 3 -1 5)
bass_freqs=(16 32 64 125 250)
bass_level=6
width=0.5
volume=2.0

freqs=("${eq_freqs[@]}" "${bass_freqs[@]}")
gains=("${eq_gains[@]}")
for _ in "${bass_freqs[@]}"; do
    gains+=("$bass_level")
done

ffmpeg_chain=""
sox_chain=""
for i in "${!freqs[@]}"; do
    ffmpeg_chain+="equalizer=f=${freqs[i]}:t=o:w=$width:g=${gains[i]},"
    sox_chain+=" equalizer ${freqs[i]} ${width}o ${gains[i]}"
done
ffmpeg_chain+="volume=$volume"
sox_chain+=" vol $volume"
eq_list=$(
    IFS=,
    echo "${eq_gains[*]}"
)
volume_percent=$(awk -v v="$volume" 'BEGIN { printf "%d", v * 100 }')

# Pink noise with a bass and a melody interval under slow tremolo: broadband, never silent (so
# no filter meets denormals), peaks at -18 dBFS so the +8 dB bass region plus volume 2.0 stays
# under full scale in sox's fixed-point pipeline. -R seeds the noise: the same file every time.
input=$cache/pink-tones-${minutes}min.flac
if [[ ! -s $input ]]; then
    mkdir -p "$cache"
    seconds=$((minutes * 60))
    echo "generating $input ($minutes min)..." >&2
    sox -R -m \
        -v 0.5 "|sox -R -n -r 44100 -c 2 -p synth $seconds pinknoise pinknoise" \
        -v 0.12 "|sox -R -n -r 44100 -c 2 -p synth $seconds sine 55 sine 82.41 tremolo 2 60" \
        -v 0.06 "|sox -R -n -r 44100 -c 2 -p synth $seconds sine 440 sine 659.26 tremolo 0.5 80" \
        -b 16 -t flac "$input.part" gain -n -18
    mv "$input.part" "$input"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tonewell-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT

q() { printf '%q' "$1"; }
in_q=$(q "$input")
cmd_ours="$(q "$tonewell") render $in_q $(q "$work/ours.wav") --eq $eq_list --bass $bass_level --volume $volume_percent"
cmd_ffmpeg="ffmpeg -v error -y -filter_threads 1 -i $in_q -af $ffmpeg_chain -c:a pcm_f32le $(q "$work/ffmpeg.wav")"
cmd_sox="sox $in_q -e floating-point -b 32 $(q "$work/sox.wav")$sox_chain"

names=()
cmds=()
if ((!peers_only)); then
    names+=(ours)
    cmds+=("$cmd_ours")
fi
names+=(ffmpeg sox)
cmds+=("$cmd_ffmpeg" "$cmd_sox")

# Wall-clock seconds of one run, to the millisecond. The outputs are deleted at once: written
# back to the disk later, one command's file would slow down the next command's run.
time_once() {
    local TIMEFORMAT=%R
    { time bash -c "$1" >/dev/null 2>"$work/stderr"; } 2>"$work/time" ||
        die "this command failed: $1 ($(cat "$work/stderr"))"
    rm -f "$work"/*.wav
    cat "$work/time"
}

# One warm-up each, then the commands take turns, so a slow spell of the machine hits all of
# them alike.
echo "input: $input" >&2
declare -A times
for i in "${!names[@]}"; do
    time_once "${cmds[i]}" >/dev/null
done
for ((run = 1; run <= runs; run++)); do
    for i in "${!names[@]}"; do
        t=$(time_once "${cmds[i]}")
        times[${names[i]}]+="$t "
        printf '  run %d %-6s %s s\n' "$run" "${names[i]}" "$t" >&2
    done
done

median() {
    tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "commands:"
((peers_only)) || echo "  ours:   $cmd_ours"
echo "  ffmpeg: $cmd_ffmpeg"
echo "  sox:    $cmd_sox"
echo
echo "median seconds ($minutes min input, $runs runs):"
ffmpeg_s=$(median ffmpeg)
sox_s=$(median sox)
if ((!peers_only)); then
    ours_s=$(median ours)
    printf '  ours    %8.3f\n' "$ours_s"
fi
printf '  ffmpeg  %8.3f\n' "$ffmpeg_s"
printf '  sox     %8.3f\n' "$sox_s"
echo
if ((peers_only)); then
    echo "ratio sox/ffmpeg: $(ratio "$sox_s" "$ffmpeg_s")"
else
    echo "ratio ffmpeg/ours: $(ratio "$ffmpeg_s" "$ours_s")"
    echo "ratio sox/ours:    $(ratio "$sox_s" "$ours_s")"
fi

# The timing means something only if all three did the same work: show how far each output is
# from ffmpeg's, as the level of the difference signal relative to ffmpeg's output.
for i in "${!names[@]}"; do
    bash -c "${cmds[i]}" >/dev/null 2>&1
done
difference_db() {
    local diff ref
    diff=$(sox -m -v 1 "$1" -v -1 "$2" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
    ref=$(sox "$2" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
    awk -v d="$diff" -v r="$ref" 'BEGIN { printf "%.1f dB", d - r }'
}
echo
echo "output difference vs ffmpeg (lower is closer):"
echo "  sox:  $(difference_db "$work/sox.wav" "$work/ffmpeg.wav")"
if ((!peers_only)); then
    echo "  ours: $(difference_db "$work/ours.wav" "$work/ffmpeg.wav")"
fi

# The trimmer saves its clips into the music folder of a home of its own.
trim_home=$work/trim-home
trim_clip=$trim_home/data/Documents/Music/clip.m4a

# Peak resident memory besides time, for the sections below: GNU time gives each run's peak;
# bash -c execs a lone command, so it is the command's. The outputs are deleted at once.
# Prints "seconds peak-kB" of one run.
time_rss_once() {
    local TIMEFORMAT=%R
    { time /usr/bin/time -f %M -o "$work/rss" bash -c "exec env $1" >/dev/null 2>"$work/stderr"; } \
        2>"$work/time" || die "this command failed: $1 ($(cat "$work/stderr"))"
    rm -f "$work"/*.png "$work"/*.m4a "$trim_clip"
    echo "$(cat "$work/time") $(tail -n 1 "$work/rss")"
}

median_of() {
    tr ' ' '\n' <<<"$1" | grep . | sort -n |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare LABEL OURS FFMPEG: one warm-up each, then the two take turns; prints the commands,
# each median time and peak RSS, and ffmpeg's time divided by ours.
compare() {
    local label=$1 names=() cmds=() i run t kb name
    if ((!peers_only)); then
        names+=(ours)
        cmds+=("$2")
    fi
    names+=(ffmpeg)
    cmds+=("$3")
    local -A secs kbs
    for i in "${!names[@]}"; do
        time_rss_once "${cmds[i]}" >/dev/null
    done
    for ((run = 1; run <= runs; run++)); do
        for i in "${!names[@]}"; do
            read -r t kb < <(time_rss_once "${cmds[i]}")
            secs[${names[i]}]+="$t "
            kbs[${names[i]}]+="$kb "
            printf '  %s run %d %-6s %s s %s kB\n' "$label" "$run" "${names[i]}" "$t" "$kb" >&2
        done
    done
    echo
    echo "$label commands:"
    ((peers_only)) || echo "  ours:   $2"
    echo "  ffmpeg: $3"
    echo
    echo "$label median seconds and peak RSS ($minutes min input, $runs runs):"
    for name in "${names[@]}"; do
        printf '  %-6s  %8.3f s  %6.1f MB\n' "$name" "$(median_of "${secs[$name]}")" \
            "$(awk -v k="$(median_of "${kbs[$name]}")" 'BEGIN { print k / 1024 }')"
    done
    if ((!peers_only)); then
        echo
        echo "$label ratio ffmpeg/ours: $(ratio "$(median_of "${secs[ffmpeg]}")" "$(median_of "${secs[ours]}")")"
    fi
}

# The waveform picture: the same input drawn at 1000 x 200.
compare waveform \
    "$(q "$tonewell") waveform $in_q $(q "$work/ours.png") --width 1000 --height 200" \
    "ffmpeg -v error -y -i $in_q -filter_complex showwavespic=s=1000x200 -frames:v 1 $(q "$work/ffmpeg.png")"

# The trimmer's clip: 12 s to 40 s of the same input with 3 s fades, saved as AAC at 192 kb/s,
# `tonewell trim` against the ffmpeg command that does the same with the same encoder and rate.
# Each run's clip is removed before the next (tonewell never replaces a clip of the same name).
compare trim \
    "TONEWELL_HOME=$(q "$trim_home") $(q "$tonewell") trim $in_q --from 12 --to 40 --fade-in 3 --fade-out 3 --name clip" \
    "ffmpeg -v error -y -ss 12 -to 40 -i $in_q -af afade=t=in:d=3,afade=t=out:st=25:d=3 -c:a aac -b:a 192k $(q "$work/ffmpeg.m4a")"
