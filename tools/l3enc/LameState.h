// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The encoder state of a libmp3lame 3.100 instance that decides every frame it has still to make:
// two instances whose digests agree after the same frame, fed the same samples from there on,
// make the same frames (side information and main data) for ever after, since encoding is a
// deterministic function of that state and the input. Read through the library's own internal
// headers, from the source of the static library it is linked with (cmake/LameSource.cmake).

#include <stddef.h>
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
    // Not compared: the parity of the ancillary bits, which only the stuffing shows.
    int32_t ancillaryFlag;
} LameStateDigest;

// Whether `lame`'s internal state can be read: the library is the one whose headers were built
// in, and the fields this program reads hold what its public interface says.
int LameStateReadable(const lame_global_flags* lame);

// The parts of the state the digest hashes, in order: where, how many bytes, and the field's
// name. Returns how many there are; at most `max` are filled in.
typedef struct
{
    const void* at;
    size_t size;
    const char* name;
} LameStateRegion;
enum { kLameStateRegionsMax = 128 };
size_t LameStateRegions(const lame_global_flags* lame, LameStateRegion* regions, size_t max);

// The digest of the state after the frames encoded so far: XXH3-128 over those parts, and the
// integer core besides.
void LameStateDigestOf(const lame_global_flags* lame, LameStateDigest* digest);

// lame_init_params for an instance with the settings of `model`, which has been set up already,
// without writing the tables that all instances share and read while they encode.
int LameInitParamsLike(lame_global_flags* lame, const lame_global_flags* model);

// The ancillary bits the last frame drained before and after its main data.
void LameLastFrameDrains(const lame_global_flags* lame, int* before, int* after);

// lame_encode_flush a frame at a time: LameFlushBegin gives the number of frames still to come
// (-1 if flushed already, or resampling); LameFlushFrame encodes the next padding, as
// lame_encode_buffer; LameFlushEnd writes the last bits and gives how many of them are ancillary.
int LameFlushBegin(lame_global_flags* lame);
int LameFlushFrame(lame_global_flags* lame, unsigned char* buffer, int size);
int LameFlushEnd(lame_global_flags* lame, unsigned char* buffer, int size, int* tailBits);

// The info frame will carry `radioGain` (in tenths of a dB) as the library's own analysis does.
void LameSetRadioGain(lame_global_flags* lame, int radioGain);
// The input matrix the library applies to (left, right): left' = t[0] l + t[1] r, right' = ...
void LameInputTransform(const lame_global_flags* lame, float transform[4]);

#ifdef __cplusplus
}
#endif
