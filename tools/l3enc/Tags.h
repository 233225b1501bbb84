// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The input's tags as the MP3 carries them: read with TagLib from a FLAC file (its Vorbis
// comments and pictures), a WAV file (its INFO list and its "id3 " chunk) or an AIFF file (its
// ID3 chunk), and rendered as the ID3v2.3 tag that goes in front of the stream.
//
// Carried: title, artist, album, album artist, genre, date, track, disc, comment and the front
// cover (the picture marked as such, else the first). The MP3 frames and their info frame are
// the same with a tag in front as without one.

#include <vector>

class InputReader;

// Empty when the input holds none of these (raw PCM never does), or its tags cannot be read.
std::vector<unsigned char> Id3v2TagOf(const InputReader& input);
