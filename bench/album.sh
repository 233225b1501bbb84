#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An album of real music for bench_batch --album: the tracks of the Debian package
# drascula-music from 45 s to 300 s long, decoded to 44.1 kHz WAV by ffmpeg, and one 300 s track
# made of two of them.
#   bench/album.sh FOLDER
set -euo pipefail
out=${1:?usage: $0 FOLDER}
music=/usr/share/scummvm/drascula/audio
[ -d "$music" ] || { echo "needs the Debian package drascula-music" >&2; exit 2; }
mkdir -p "$out"
for f in "$music"/*.ogg; do
    b=$(basename "$f" .ogg)
    seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")
    awk -v s="$seconds" 'BEGIN { exit !(s >= 45 && s <= 300) }' || continue
    ffmpeg -loglevel error -y -i "$f" -ar 44100 -ac 2 -c:a pcm_s16le "$out/$b.wav"
done
ffmpeg -loglevel error -y -i "$music/track2.ogg" -i "$music/track1.ogg" \
    -filter_complex "[0:a][1:a]concat=n=2:v=0:a=1,atrim=0:300" -ar 44100 -ac 2 -c:a pcm_s16le \
    "$out/long-track2-track1.wav"
ls "$out"/*.wav | wc -l
