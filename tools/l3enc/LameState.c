// SPDX-License-Identifier: GPL-3.0-or-later
#include "LameState.h"

// In the order the library's own sources include them.
// clang-format off
#include <lame.h>
#include <machine.h>
#include <encoder.h>
#include <util.h>
#include <lame_global_flags.h>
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
// buffer and its header queue (where bytes go, and the frames already made), the ancillary bit
// that alternates through stuffing (never decoded), the frame counter and statistics, ReplayGain
// and the music CRC (the info frame's, made afresh for the joined stream), the ID3 tag, the
// seek table, pointers and the tables computed once at set-up (the same in every instance of
// the same settings, which the session configuration shows), and what is named below.
// Everything else goes in whole,
// including the side information of the last frame made; the input buffer as far as it holds
// samples not yet encoded.

int LameStateReadable(const lame_global_flags* lame)
{
    if (!lame || strcmp(get_lame_version(), "3.100") != 0)
        return 0;
    const lame_internal_flags* gfc = lame->internal_flags;
    if (!gfc || gfc->class_id != LAME_ID || !gfc->lame_init_params_successful || !gfc->ATH)
        return 0;
    const SessionConfig_t* cfg = &gfc->cfg;
    // The layout is the library's if these fields hold what the public interface reports.
    return cfg->samplerate_out == lame_get_out_samplerate(lame) &&
           cfg->samplerate_in == lame_get_in_samplerate(lame) &&
           cfg->channels_in == lame_get_num_channels(lame) &&
           cfg->error_protection == lame_get_error_protection(lame) && cfg->vbr == vbr_off &&
           lame_get_VBR(lame) == vbr_off && cfg->mode == lame_get_mode(lame) && cfg->mode_gr == 2 &&
           gfc->sv_enc.mf_samples_to_encode == lame_get_mf_samples_to_encode(lame) &&
           gfc->ov_enc.frame_number == lame_get_frameNum(lame);
}

void LameStateDigestOf(const lame_global_flags* lame, LameStateDigest* digest)
{
    const lame_internal_flags* gfc = lame->internal_flags;
    const EncStateVar_t* enc = &gfc->sv_enc;
    Hasher h;
    XXH3_128bits_reset(&h);
    Mix(&h, &gfc->cfg, sizeof gfc->cfg);
    Mix(&h, &gfc->iteration_init_init, sizeof gfc->iteration_init_init);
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

void LameInvertAncillary(lame_global_flags* lame)
{
    lame->internal_flags->sv_enc.ancillary_flag ^= 1;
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
