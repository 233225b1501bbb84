#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The join corpus: excerpts of real music and of made sounds, encoded by l3enc on several threads
# and with -threads 1; every parallel encode must be the serial encode's bytes (cmp).
#   bench/join_corpus.sh [BUILD_DIR] [JOBS] [WORK_DIR] [EXCERPTS]
# EXCERPTS, if given, takes only that many excerpts, spread over the whole list.
# Needs sox, ffmpeg and the Debian package drascula-music (its tracks are the real music). Each
# excerpt is cut out at an offset of its own, so the segment cuts (an even share of the excerpt,
# rounded to 49 frames) fall at varied places of the material; JOBS encodes at once (default 4)
# load the machine, so the idle threads' splits add joins of their own at varied frames.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build}
jobs=${2:-4}
work=${3:-$(mktemp -d /tmp/join-corpus.XXXXXX)}
excerpts=${4:-0}
l3enc=$build/bin/l3enc
[ -x "$l3enc" ] || { echo "no $l3enc: build the target l3enc first" >&2; exit 2; }
for tool in sox ffmpeg; do
    command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
music=/usr/share/scummvm/drascula/audio
[ -d "$music" ] || { echo "needs the Debian package drascula-music" >&2; exit 2; }
mkdir -p "$work/src" "$work/run"
src=$work/src

# The material. The made sounds take sox's fresh random seed on every run.
echo "material in $src"
for f in "$music"/*.ogg; do
    b=$(basename "$f" .ogg)
    ffmpeg -loglevel error -y -i "$f" -ar 44100 -c:a pcm_s16le "$src/music-$b.wav"
done
# A few tracks also at 48 and 32 kHz, and in mono.
for b in track1 track2 track23 track30; do
    ffmpeg -loglevel error -y -i "$music/$b.ogg" -ar 48000 -c:a pcm_s16le "$src/music48-$b.wav"
    ffmpeg -loglevel error -y -i "$music/$b.ogg" -ar 32000 -c:a pcm_s16le "$src/music32-$b.wav"
    ffmpeg -loglevel error -y -i "$music/$b.ogg" -ar 44100 -ac 1 -c:a pcm_s16le "$src/musicmono-$b.wav"
done
for k in 1 2 3; do
    sox -n -r 44100 -c 2 -b 16 "$src/pluck-noise-$k.wav" synth 90 pluck C3 pinknoise tremolo 0.5 90 vol 0.5
    sox -n -r 44100 -c 2 -b 16 "$src/pink-$k.wav" synth 90 pinknoise vol 0.5
done
sox "$src/pluck-noise-1.wav" -e a-law "$src/alaw-1.wav"
sox "$src/pluck-noise-2.wav" -e u-law "$src/ulaw-2.wav"
sox "$src/music-track2.wav" -e a-law "$src/alaw-music.wav"
sox "$src/music-track30.wav" -e u-law "$src/ulaw-music.wav"
sox -n -r 44100 -c 2 -b 16 "$src/near-silence.wav" synth 90 whitenoise vol 0.0005
sox -n -r 44100 -c 1 -b 16 "$src/near-silence-mono.wav" synth 90 pinknoise vol 0.00005
sox -n -r 48000 -c 2 -b 16 "$src/lsb-noise.wav" synth 90 whitenoise vol 0.00003
sox -V0 -n -r 44100 -c 2 -b 16 "$src/clipped-square.wav" synth 90 square 110 square 165 gain 12
sox -V0 -n -r 32000 -c 1 -b 16 "$src/clipped-square-mono.wav" synth 90 square 220 gain 18
sox -n -r 44100 -c 2 -b 16 "$src/speech-bursts.wav" synth 90 brownnoise pinknoise \
    bandpass 900 1200h tremolo 4 100 tremolo 0.3 100 gain 6
sox -n -r 44100 -c 1 -b 16 "$src/speech-bursts-mono.wav" synth 90 brownnoise \
    bandpass 700 1000h tremolo 3.3 100 tremolo 0.4 100 gain 6
# Silence, then music: the catching up happens across the start of the music.
sox -n -r 44100 -c 2 -b 16 "$work/silence.wav" trim 0 20
sox "$work/silence.wav" "$src/music-track23.wav" "$src/silence-then-music.wav"

# The excerpts: name, offset, length, bit rate, switches, thread counts.
rates=(32 40 48 56 64 80 96 112 128 160 192 224 256 320)
list=$work/excerpts
: >"$list"
n=0
for f in "$src"/*.wav; do
    name=$(basename "$f" .wav)
    total=$(soxi -D "$f")
    # Two or three excerpts per file, at offsets and lengths of their own.
    for k in 0 1 2; do
        n=$((n + 1))
        length=$(awk -v n=$n 'BEGIN { srand(n * 7919); printf "%.3f", 20.2 + rand() * 40 }')
        awk -v t="$total" -v l="$length" 'BEGIN { exit !(t >= l + 0.5) }' || continue
        offset=$(awk -v n=$n -v t="$total" -v l="$length" 'BEGIN { srand(n * 104729); printf "%.3f", rand() * (t - l) }')
        kbps=${rates[$((n % ${#rates[@]}))]}
        switches=""
        case $((n % 5)) in
        1) switches="-crc" ;;
        3) switches="-mod 2" ;;
        esac
        threads="$((2 + n % 3)) $((5 + n % 4)) $((9 + n % 7))"
        echo "$name $f $offset $length $kbps \"$switches\" \"$threads\"" >>"$list"
    done
done
if [ "$excerpts" -gt 0 ]; then
    awk -v total="$(wc -l <"$list")" -v want="$excerpts" \
        'NR % int((total + want - 1) / want) == 1 % int((total + want - 1) / want)' \
        "$list" >"$list.some"
    mv "$list.some" "$list"
fi
echo "$(wc -l <"$list") excerpts, $jobs at a time"

one() {
    local name=$1 file=$2 offset=$3 length=$4 kbps=$5 switches=$6 threads=$7
    local id=$name-$offset-$kbps
    local dir=$WORK/run/$id
    mkdir -p "$dir"
    sox "$file" "$dir/in.wav" trim "$offset" "$length"
    # shellcheck disable=SC2086
    "$L3ENC" "$dir/in.wav" "$dir/serial.mp3" -br $((kbps * 1000)) $switches -threads 1 >/dev/null
    for t in $threads; do
        : >"$dir/stat"
        # shellcheck disable=SC2086
        L3ENC_JOIN_STATISTICS=$dir/stat "$L3ENC" "$dir/in.wav" "$dir/t$t.mp3" -br $((kbps * 1000)) \
            $switches -threads "$t" >/dev/null
        local result=same
        cmp -s "$dir/serial.mp3" "$dir/t$t.mp3" || result=DIFFERENT
        local stat
        stat=$(head -n 1 "$dir/stat")
        echo "$id threads $t $result ${stat:-serial}"
        if [ "$result" = same ]; then rm -f "$dir/t$t.mp3"; fi
    done
    rm -f "$dir/in.wav"
}
export -f one
export WORK=$work L3ENC=$l3enc
start=$(date +%s)
xargs -P "$jobs" -L 1 bash -c 'one "$@"' _ <"$list" | tee "$work/results"
end=$(date +%s)

# Each join's distance from its nominal cut, in frames, sorted.
awk '$5 == "joins" { for (i = 14; i <= NF; i++) print $i }' "$work/results" | sort -n >"$work/distances"
awk -v seconds=$((end - start)) -v distances="$work/distances" '
    { runs++ }
    $4 != "same" { different++; print "DIFFERENT: " $0 }
    $5 == "joins" { joins += $6; superseded += $8; refuted += $10 }
    $5 != "joins" { serial++ }
    END {
        while ((getline d < distances) > 0) { all[++n] = d; sum += d }
        printf "runs %d (serial path %d), joins %d, superseded %d, refuted %d, byte differences %d; ", runs, serial, joins, superseded, refuted, different + 0
        if (n) printf "join distance mean %.1f, median %d, worst %d frames; ", sum / n, all[int((n + 1) / 2)], all[n]
        printf "%d s\n", seconds
        exit different > 0
    }' "$work/results"
