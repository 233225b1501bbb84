// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The encoder state of a libmp3lame 3.100 instance that decides every frame it has still to make:
// two instances whose digests agree after the same frame, fed the same samples from there on,
// make the same frames (side information and main data) for ever after, since encoding is a
// deterministic function of that state and the input. Read through the library's own internal
// headers, from the source of the static library it is linked with (cmake/LameSource.cmake).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lame_global_struct lame_global_flags;

typedef struct
{
    uint64_t hash[2];
    // The integer core, compared exactly besides the hash.
    int32_t reservoir, reservoirMax, mainDataBegin, slotLag;
    int32_t oldValue[2], currentStep[2];
    int32_t bufferedSamples, samplesToEncode;
} LameStateDigest;

// Whether `lame`'s internal state can be read: the library is the one whose headers were built
// in, and the fields this program reads hold what its public interface says.
int LameStateReadable(const lame_global_flags* lame);

// The digest of the state after the frames encoded so far.
void LameStateDigestOf(const lame_global_flags* lame, LameStateDigest* digest);

#ifdef __cplusplus
}
#endif
