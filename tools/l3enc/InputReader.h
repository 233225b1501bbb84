// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens INPUT and decides how to read it: by its header through libsndfile, or as raw PCM when
// nothing claims the file. Delivers interleaved float frames in [-1, 1].

#include "CommandLine.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct HeaderClaim;

struct InputTags
{
    std::string title, artist, album, date, comment, track;
};

class InputReader
{
public:
    // Throws Failure(ExitCode::Input). A reader opened `quiet` prints no notes: it is another
    // handle on an input that has been opened and noted once.
    explicit InputReader(const Options& options, bool quiet = false);
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    int channels() const { return m_info.channels; }
    int sampleRate() const { return m_info.samplerate; }
    std::int64_t frames() const { return m_info.frames; }
    bool isRaw() const { return m_raw; }
    const std::string& formatName() const { return m_formatName; }
    const InputTags& tags() const { return m_tags; }
    const struct stat& fileStatus() const { return m_stat; }

    // Reads up to `maxFrames` frames into `buffer`; 0 at the end. Throws on a read error or when
    // the file ends before the length its header promised.
    size_t read(std::vector<float>& buffer, size_t maxFrames);
    // Whether seek() lands on the exact sample frame (PCM and FLAC, not lossy streams).
    bool canSeekExactly() const;
    // Moves to sample frame `frame`, counted from the start of the audio.
    void seek(std::int64_t frame);

private:
    void openRecognised(const HeaderClaim& claim, bool namedWav);
    void openRaw();
    void readTags();

    struct SndfileCloser
    {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };
    // Closes itself, also when the constructor throws half-way.
    struct Descriptor
    {
        int fd = -1;
        ~Descriptor();
    };

    const Options& m_options;
    bool m_quiet = false;
    Descriptor m_fd;
    struct stat m_stat = {};
    std::unique_ptr<SNDFILE, SndfileCloser> m_file;
    SF_INFO m_info = {};
    bool m_raw = false;
    std::string m_formatName;
    InputTags m_tags;
    std::int64_t m_framesRead = 0;
};
