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

#include <stddef.h>
#include <string.h>

// What the digest leaves out, and why it cannot change a frame still to come: the bit stream
// buffer and its header queue (where bytes go, and the frames already made), the ancillary bit
// that alternates through stuffing (never decoded), the frame counter and statistics, ReplayGain
// and the music CRC (the info frame's, made afresh for the joined stream), the ID3 tag, the
// seek table, pointers and the tables computed once at set-up (the same in every instance of
// the same settings, which the session configuration shows), and what is named below.
// Everything else goes in whole,
// including the side information of the last frame made; the input buffer as far as it holds
// samples not yet encoded.

typedef struct
{
    uint64_t a, b, c, d;
} Hasher;

static uint64_t Rotate(uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

static void MixBlock(Hasher* h, const unsigned char* block)
{
    static const uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t x, y;
    memcpy(&x, block, 8);
    memcpy(&y, block + 8, 8);
    h->a = Rotate(h->a + x * k2, 31) * k1;
    h->b = Rotate(h->b + y * k2, 31) * k1;
    h->c = Rotate(h->c ^ (x * k1), 27) * k2 + y;
    h->d = Rotate(h->d ^ (y * k1), 29) * k2 + x;
}

static void Mix(Hasher* h, const void* data, size_t size)
{
    const unsigned char* p = (const unsigned char*)data;
    while (size >= 16) {
        MixBlock(h, p);
        p += 16;
        size -= 16;
    }
    unsigned char tail[16] = {0};
    memcpy(tail, p, size);
    tail[15] ^= (unsigned char)(0x80 | size);
    MixBlock(h, tail);
}

static uint64_t Avalanche(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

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

void LameStateDigestOf(const lame_global_flags* lame, LameStateDigest* digest)
{
    const lame_internal_flags* gfc = lame->internal_flags;
    const EncStateVar_t* enc = &gfc->sv_enc;
    Hasher h = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                0x082EFA98EC4E6C89ull};
    Mix(&h, &gfc->cfg, sizeof gfc->cfg);
    for (int gr = 0; gr < 2; ++gr) {
        for (int ch = 0; ch < 2; ++ch) {
            const gr_info* gi = &gfc->l3_side.tt[gr][ch];
            Mix(&h, gi, offsetof(gr_info, width));
            // quantize.c's init_outer_loop sets a granule's band widths and windows, for long
            // blocks the first SBMAX_l, for short blocks all SFBMAX, before anything reads them,
            // and nothing reads past what it set: the rest is an earlier granule's and dead.
            const size_t bands = gi->block_type == SHORT_TYPE ? SFBMAX : SBMAX_l;
            Mix(&h, gi->width, sizeof(int) * bands);
            Mix(&h, gi->window, sizeof(int) * bands);
            Mix(&h, &gi->count1bits, sizeof gi->count1bits);
            Mix(&h, &gi->sfb_partition_table, sizeof gi->sfb_partition_table);
            Mix(&h, gi->slen, sizeof gi->slen);
            Mix(&h, &gi->max_nonzero_coeff, sizeof gi->max_nonzero_coeff);
            // energy_above_cutoff is read by the VBR quantiser alone; this is constant bit rate.
        }
    }
    const III_side_info_t* side = &gfc->l3_side;
    Mix(&h, &side->main_data_begin, sizeof side->main_data_begin);
    Mix(&h, &side->private_bits, sizeof side->private_bits);
    Mix(&h, &side->resvDrain_pre, sizeof side->resvDrain_pre);
    Mix(&h, &side->resvDrain_post, sizeof side->resvDrain_post);
    Mix(&h, side->scfsi, sizeof side->scfsi);
    // The psychoacoustic history, but for the short blocks' previous thresholds (nb_s1, nb_s2):
    // psymodel.c writes them and reads them only to copy one into the other, its pre-echo
    // control of short blocks being compiled out. They never reach a frame, and where no short
    // block is analysed they keep whatever they held, so they need not agree.
    const PsyStateVar_t* psy = &gfc->sv_psy;
    Mix(&h, psy->nb_l1, sizeof psy->nb_l1);
    Mix(&h, psy->nb_l2, sizeof psy->nb_l2);
    Mix(&h, psy->thm, sizeof psy->thm);
    Mix(&h, psy->en, sizeof psy->en);
    Mix(&h, psy->loudness_sq_save, sizeof psy->loudness_sq_save);
    Mix(&h, psy->tot_ener, sizeof psy->tot_ener);
    Mix(&h, psy->last_en_subshort, sizeof psy->last_en_subshort);
    Mix(&h, psy->last_attacks, sizeof psy->last_attacks);
    Mix(&h, psy->blocktype_old, sizeof psy->blocktype_old);
    Mix(&h, &gfc->ov_psy, sizeof gfc->ov_psy);
    Mix(&h, enc->sb_sample, sizeof enc->sb_sample);
    Mix(&h, enc->amp_filter, sizeof enc->amp_filter);
    Mix(&h, enc->itime, sizeof enc->itime);
    Mix(&h, enc->pefirbuf, sizeof enc->pefirbuf);
    const int counters[] = {enc->frac_SpF,
                            enc->slot_lag,
                            enc->ResvSize,
                            enc->ResvMax,
                            enc->mf_size,
                            enc->mf_samples_to_encode,
                            gfc->ov_enc.bitrate_index,
                            gfc->ov_enc.padding,
                            gfc->ov_enc.mode_ext,
                            gfc->ov_enc.encoder_delay,
                            gfc->ov_enc.encoder_padding,
                            gfc->lame_encode_frame_init};
    Mix(&h, counters, sizeof counters);
    for (int ch = 0; ch < gfc->cfg.channels_out; ++ch) {
        const int size = enc->mf_size < 0 ? 0 : enc->mf_size > MFSIZE ? MFSIZE : enc->mf_size;
        Mix(&h, enc->mfbuf[ch], sizeof(sample_t) * (size_t)size);
    }
    Mix(&h, &gfc->sv_qnt, sizeof gfc->sv_qnt);
    Mix(&h, gfc->ATH, sizeof *gfc->ATH);

    digest->hash[0] = Avalanche(h.a ^ Rotate(h.c, 17));
    digest->hash[1] = Avalanche(h.b ^ Rotate(h.d, 23));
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
}
