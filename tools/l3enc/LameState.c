// SPDX-License-Identifier: GPL-3.0-or-later
#include "LameState.h"

// In the order the library's own sources include them.
// clang-format off
#include <lame.h>
#include <machine.h>
#include <encoder.h>
#include <util.h>
#include <lame_global_flags.h>
#include <version.h>
// clang-format on

#include <bitstream.h>
#include <quantize_pvt.h>

#include <stddef.h>
#include <string.h>
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

typedef XXH3_state_t Hasher;

static void Mix(Hasher* h, const void* data, size_t size)
{
    XXH3_128bits_update(h, data, size);
}

// What the digest leaves out, and why it cannot change a frame still to come: the bit stream
// buffer and its header queue (where bytes go, and the frames already made), the phase of the
// alternating ancillary bits (carried beside the hash, never decoded), the frame counter and statistics, ReplayGain
// and the music CRC (the info frame's, made afresh for the joined stream), the ID3 tag, the
// seek table, pointers and the tables computed once at set-up (the same in every instance of
// the same settings, which the session configuration shows), and what is named below.
// Everything else goes in whole,
// including the side information of the last frame made; the input buffer as far as it holds
// samples not yet encoded.

// The headers' version, in the form get_lame_short_version() reports the library's.
#define HEADERS_TEXT(x) #x
#define HEADERS_NUMBER(x) HEADERS_TEXT(x)
#define HEADERS_RELEASE HEADERS_NUMBER(LAME_MAJOR_VERSION) "." HEADERS_NUMBER(LAME_MINOR_VERSION)
#define HEADERS_PATCH HEADERS_NUMBER(LAME_PATCH_VERSION)
#if LAME_ALPHA_VERSION
#define HEADERS_VERSION HEADERS_RELEASE " (alpha " HEADERS_PATCH ")"
#elif LAME_BETA_VERSION
#define HEADERS_VERSION HEADERS_RELEASE " (beta " HEADERS_PATCH ")"
#elif LAME_PATCH_VERSION > 0
#define HEADERS_VERSION HEADERS_RELEASE "." HEADERS_PATCH
#else
#define HEADERS_VERSION HEADERS_RELEASE
#endif

// Three report functions the probe can tell apart, so that none is folded into another.
static volatile int probeReports[3];
static void ProbeMessage(const char* format, va_list args)
{
    (void)format, (void)args;
    ++probeReports[0];
}
static void ProbeDebug(const char* format, va_list args)
{
    (void)format, (void)args;
    ++probeReports[1];
}
static void ProbeError(const char* format, va_list args)
{
    (void)format, (void)args;
    ++probeReports[2];
}

// An instance of its own, with frames encoded, whose fields from the first to the last are where
// the headers put them: the report functions lame_init_params copied in are the struct's last
// fields, the counters the public interface reports lie between.
static int ProbeLayout(void)
{
    enum { kFrames = 8, kSamples = kFrames * 1152 };
    static const short silence[kSamples];
    unsigned char mp3[kSamples * 5 / 4 + 7200];
    lame_global_flags* probe = lame_init();
    if (!probe)
        return 0;
    lame_set_msgf(probe, ProbeMessage);
    lame_set_debugf(probe, ProbeDebug);
    lame_set_errorf(probe, ProbeError);
    lame_set_in_samplerate(probe, 44100);
    lame_set_out_samplerate(probe, 44100);
    lame_set_num_channels(probe, 2);
    lame_set_VBR(probe, vbr_off);
    lame_set_brate(probe, 128);
    lame_set_bWriteVbrTag(probe, 0);
    lame_set_findReplayGain(probe, 0);
    int ok = lame_init_params(probe) >= 0 &&
             lame_encode_buffer(probe, silence, silence, kSamples, mp3, (int)sizeof mp3) > 0;
    const lame_internal_flags* gfc = probe->internal_flags;
    ok = ok && gfc && gfc->class_id == LAME_ID && gfc->report_msg == ProbeMessage &&
         gfc->report_dbg == ProbeDebug && gfc->report_err == ProbeError &&
         lame_get_frameNum(probe) > 0 && gfc->ov_enc.frame_number == lame_get_frameNum(probe) &&
         gfc->ov_enc.encoder_delay == lame_get_encoder_delay(probe) &&
         gfc->sv_enc.mf_samples_to_encode == lame_get_mf_samples_to_encode(probe) &&
         gfc->cfg.samplerate_out == 44100 && gfc->cfg.channels_out == 2;
    lame_close(probe);
    return ok;
}

int LameStateReadable(const lame_global_flags* lame)
{
    if (!lame || strcmp(get_lame_short_version(), HEADERS_VERSION) != 0)
        return 0;
    const lame_internal_flags* gfc = lame->internal_flags;
    if (!gfc || gfc->class_id != LAME_ID || !gfc->lame_init_params_successful || !gfc->ATH)
        return 0;
    const SessionConfig_t* cfg = &gfc->cfg;
    // The layout is the library's if these fields hold what the public interface reports, here
    // and in an instance that has encoded frames.
    return cfg->samplerate_out == lame_get_out_samplerate(lame) &&
           cfg->samplerate_in == lame_get_in_samplerate(lame) &&
           cfg->channels_in == lame_get_num_channels(lame) &&
           cfg->error_protection == lame_get_error_protection(lame) && cfg->vbr == vbr_off &&
           lame_get_VBR(lame) == vbr_off && cfg->mode == lame_get_mode(lame) && cfg->mode_gr == 2 &&
           gfc->sv_enc.mf_samples_to_encode == lame_get_mf_samples_to_encode(lame) &&
           gfc->ov_enc.frame_number == lame_get_frameNum(lame) &&
           gfc->ov_enc.encoder_delay == lame_get_encoder_delay(lame) &&
           gfc->report_msg == lame->report.msgf && gfc->report_dbg == lame->report.debugf &&
           gfc->report_err == lame->report.errorf && ProbeLayout();
}

typedef struct
{
    LameStateRegion* regions;
    size_t count, max;
} Regions;

static void Add(Regions* r, const void* at, size_t size, const char* name)
{
    if (r->count < r->max) {
        LameStateRegion region = {at, size, name};
        r->regions[r->count] = region;
    }
    ++r->count;
}

#define ADD(r, field) Add(r, &(field), sizeof(field), #field)

size_t LameStateRegions(const lame_global_flags* lame, LameStateRegion* regions, size_t max)
{
    const lame_internal_flags* gfc = lame->internal_flags;
    const EncStateVar_t* enc = &gfc->sv_enc;
    Regions r = {regions, 0, max};
    ADD(&r, gfc->cfg);
    ADD(&r, gfc->iteration_init_init);
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < 2; ++ch) {
            const gr_info* gi = &gfc->l3_side.tt[gr][ch];
            Add(&r, gi, offsetof(gr_info, width), "l3_side.tt");
            // quantize.c's init_outer_loop sets a granule's band widths and windows, for long
            // blocks the first SBMAX_l, for short blocks all SFBMAX, before anything reads them,
            // and nothing reads past what it set: the rest is an earlier granule's and dead.
            const size_t bands = gi->block_type == SHORT_TYPE ? SFBMAX : SBMAX_l;
            Add(&r, gi->width, sizeof(int) * bands, "l3_side.tt.width");
            Add(&r, gi->window, sizeof(int) * bands, "l3_side.tt.window");
            ADD(&r, gi->count1bits);
            ADD(&r, gi->sfb_partition_table);
            ADD(&r, gi->slen);
            ADD(&r, gi->max_nonzero_coeff);
            // energy_above_cutoff is read by the VBR quantiser alone; this is constant bit rate.
        }
    }
    const III_side_info_t* side = &gfc->l3_side;
    ADD(&r, side->main_data_begin);
    ADD(&r, side->private_bits);
    ADD(&r, side->resvDrain_pre);
    ADD(&r, side->resvDrain_post);
    ADD(&r, side->scfsi);
    // The psychoacoustic history, but for the short blocks' previous thresholds (nb_s1, nb_s2):
    // psymodel.c writes them and reads them only to copy one into the other, its pre-echo
    // control of short blocks being compiled out. They never reach a frame, and where no short
    // block is analysed they keep whatever they held, so they need not agree.
    const PsyStateVar_t* psy = &gfc->sv_psy;
    ADD(&r, psy->nb_l1);
    ADD(&r, psy->nb_l2);
    ADD(&r, psy->thm);
    ADD(&r, psy->en);
    ADD(&r, psy->loudness_sq_save);
    ADD(&r, psy->tot_ener);
    ADD(&r, psy->last_en_subshort);
    ADD(&r, psy->last_attacks);
    ADD(&r, psy->blocktype_old);
    ADD(&r, gfc->ov_psy);
    ADD(&r, enc->sb_sample);
    ADD(&r, enc->amp_filter);
    ADD(&r, enc->itime);
    ADD(&r, enc->pefirbuf);
    ADD(&r, enc->frac_SpF);
    ADD(&r, enc->slot_lag);
    ADD(&r, enc->ResvSize);
    ADD(&r, enc->ResvMax);
    ADD(&r, enc->mf_size);
    ADD(&r, enc->mf_samples_to_encode);
    ADD(&r, gfc->ov_enc.bitrate_index);
    ADD(&r, gfc->ov_enc.padding);
    ADD(&r, gfc->ov_enc.mode_ext);
    ADD(&r, gfc->ov_enc.encoder_delay);
    ADD(&r, gfc->ov_enc.encoder_padding);
    ADD(&r, gfc->lame_encode_frame_init);
    // The input buffer as far as it holds samples.
    const int size = enc->mf_size < 0 ? 0 : enc->mf_size > MFSIZE ? MFSIZE : enc->mf_size;
    const int channels = gfc->cfg.channels_out == 1 ? 1 : 2;
    for (int ch = 0; ch < channels; ++ch)
        Add(&r, enc->mfbuf[ch], sizeof(sample_t) * (size_t)size, "sv_enc.mfbuf");
    ADD(&r, gfc->sv_qnt);
    Add(&r, gfc->ATH, sizeof *gfc->ATH, "ATH");
    return r.count;
}

void LameStateDigestOf(const lame_global_flags* lame, LameStateDigest* digest)
{
    const lame_internal_flags* gfc = lame->internal_flags;
    const EncStateVar_t* enc = &gfc->sv_enc;
    LameStateRegion regions[kLameStateRegionsMax];
    const size_t count = LameStateRegions(lame, regions, kLameStateRegionsMax);
    Hasher h;
    XXH3_128bits_reset(&h);
    for (size_t k = 0; k < count && k < kLameStateRegionsMax; ++k)
        Mix(&h, regions[k].at, regions[k].size);
    const XXH128_hash_t hash = XXH3_128bits_digest(&h);
    digest->hash[0] = hash.low64;
    digest->hash[1] = hash.high64;
    digest->reservoir = enc->ResvSize;
    digest->reservoirMax = enc->ResvMax;
    digest->mainDataBegin = gfc->l3_side.main_data_begin;
    digest->slotLag = enc->slot_lag;
    digest->oldValue[0] = gfc->sv_qnt.OldValue[0];
    digest->oldValue[1] = gfc->sv_qnt.OldValue[1];
    digest->currentStep[0] = gfc->sv_qnt.CurrentStep[0];
    digest->currentStep[1] = gfc->sv_qnt.CurrentStep[1];
    digest->bufferedSamples = enc->mf_size;
    digest->samplesToEncode = enc->mf_samples_to_encode;
    digest->ancillaryFlag = enc->ancillary_flag;
}

int LameInitParamsLike(lame_global_flags* lame, const lame_global_flags* model)
{
    lame_internal_flags* gfc = lame->internal_flags;
    const lame_internal_flags* from = model->internal_flags;
    // iteration_init fills the quantiser's tables, which all instances share, on every set-up:
    // skipped here, and what it sets in the instance itself is taken from the model (set up with
    // the same settings) or made as it makes it.
    gfc->iteration_init_init = 1;
    const int result = lame_init_params(lame);
    if (result < 0)
        return result;
    ATH_t* ath = gfc->ATH;
    memcpy(ath->l, from->ATH->l, sizeof ath->l);
    memcpy(ath->s, from->ATH->s, sizeof ath->s);
    memcpy(ath->psfb21, from->ATH->psfb21, sizeof ath->psfb21);
    memcpy(ath->psfb12, from->ATH->psfb12, sizeof ath->psfb12);
    ath->floor = from->ATH->floor;
    memcpy(gfc->sv_qnt.longfact, from->sv_qnt.longfact, sizeof gfc->sv_qnt.longfact);
    memcpy(gfc->sv_qnt.shortfact, from->sv_qnt.shortfact, sizeof gfc->sv_qnt.shortfact);
    gfc->l3_side.main_data_begin = 0;
    huffman_init(gfc);
    init_xrpow_core_init(gfc);
    return result;
}

void LameLastFrameDrains(const lame_global_flags* lame, int* before, int* after)
{
    const III_side_info_t* side = &lame->internal_flags->l3_side;
    *before = side->resvDrain_pre;
    *after = side->resvDrain_post;
}

// lame_encode_flush's frames one call at a time, with the same calls in the same order: the
// padding, then the bit stream's last bits.
int LameFlushBegin(lame_global_flags* lame)
{
    lame_internal_flags* gfc = lame->internal_flags;
    EncStateVar_t* esv = &gfc->sv_enc;
    const int perFrame = 576 * gfc->cfg.mode_gr;
    if (esv->mf_samples_to_encode < 1 || gfc->cfg.samplerate_in != gfc->cfg.samplerate_out)
        return -1;
    const int toEncode = esv->mf_samples_to_encode - POSTDELAY;
    int padding = perFrame - toEncode % perFrame;
    if (padding < 576)
        padding += perFrame;
    gfc->ov_enc.encoder_padding = padding;
    return (toEncode + padding) / perFrame;
}

int LameFlushFrame(lame_global_flags* lame, unsigned char* buffer, int size)
{
    lame_internal_flags* gfc = lame->internal_flags;
    const int perFrame = 576 * gfc->cfg.mode_gr;
    int needed = BLKSIZE + perFrame - FFTOFFSET;
    if (needed < 512 + perFrame - 32)
        needed = 512 + perFrame - 32;
    int bunch = needed - gfc->sv_enc.mf_size;
    if (bunch > 1152)
        bunch = 1152;
    if (bunch < 1)
        bunch = 1;
    static const short zeros[1152];
    return lame_encode_buffer(lame, zeros, zeros, bunch, buffer, size);
}

int LameFlushEnd(lame_global_flags* lame, unsigned char* buffer, int size, int* tailBits)
{
    lame_internal_flags* gfc = lame->internal_flags;
    gfc->sv_enc.mf_samples_to_encode = 0;
    int bytes = 0;
    *tailBits = compute_flushbits(gfc, &bytes);
    flush_bitstream(gfc);
    return copy_buffer(gfc, buffer, size, 1);
}

void LameSetRadioGain(lame_global_flags* lame, int radioGain)
{
    lame->internal_flags->cfg.findReplayGain = 1;
    lame->internal_flags->ov_rpg.RadioGain = radioGain;
}

void LameInputTransform(const lame_global_flags* lame, float transform[4])
{
    const SessionConfig_t* cfg = &lame->internal_flags->cfg;
    transform[0] = cfg->pcm_transform[0][0];
    transform[1] = cfg->pcm_transform[0][1];
    transform[2] = cfg->pcm_transform[1][0];
    transform[3] = cfg->pcm_transform[1][1];
}
