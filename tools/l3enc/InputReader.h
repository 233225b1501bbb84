// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens INPUT and decides how to read it: by its header through libsndfile, or as raw PCM when
// nothing claims the file. Delivers interleaved float frames in [-1, 1]. INPUT is opened by name
// once; libsndfile reads through positioned reads on that one descriptor, and so does every
// other handle on it (another()), so renaming or removing the name meanwhile changes nothing.

#include "CommandLine.h"
#include "HeaderSniffer.h"
#include "SampleMending.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct InputTags
{
    std::string title, artist, album, date, comment, track;
};

class InputReader
{
public:
    // Throws Failure(ExitCode::Input), or a resource failure (exit 3) when no descriptor is left.
    explicit InputReader(const Options& options);
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // Another handle on the same open file, with a read position of its own and no notes. Its
    // failure is never the input's: it throws a resource failure.
    std::unique_ptr<InputReader> another() const;

    int channels() const { return m_info.channels; }
    int sampleRate() const { return m_info.samplerate; }
    std::int64_t frames() const { return m_info.frames; }
    bool isRaw() const { return m_raw; }
    const std::string& formatName() const { return m_formatName; }
    // What libsndfile reads of the input's tags.
    const InputTags& tags() const { return m_tags; }
    const std::string& path() const { return m_options.input; }
    // The open input, shared by every handle: read it with pread only.
    int descriptor() const { return m_source.fd; }
    const struct stat& fileStatus() const { return m_stat; }

    // Samples that were no numbers, mended as they were read (by every handle, each once).
    std::int64_t mendedSamples() const { return m_mended->count(); }

    // Reads up to `maxFrames` frames into `buffer`; 0 at the end. Throws on a read error or when
    // the file ends before the length its header promised.
    size_t read(std::vector<float>& buffer, size_t maxFrames);
    // Whether seek() lands on the exact sample frame (PCM and FLAC, not lossy streams).
    bool canSeekExactly() const;
    // Moves to sample frame `frame`, counted from the start of the audio.
    void seek(std::int64_t frame);

    // For libsndfile's virtual I/O: a descriptor shared by all handles, a position per handle.
    struct Source
    {
        int fd = -1;
        sf_count_t position = 0;
        // The file's bytes in another order (the chunks of a WAV file rearranged); none: as
        // they are.
        std::shared_ptr<const std::vector<FilePiece>> pieces;
    };

private:
    struct Another
    {
    };
    InputReader(const InputReader& first, Another);
    SNDFILE* openVirtual(SF_INFO* info);
    void openRecognised(const HeaderClaim& claim, bool namedWav);
    void openRaw();
    void readTags();

    struct SndfileCloser
    {
        void operator()(SNDFILE* file) const { sf_close(file); }
    };
    const Options& m_options;
    bool m_quiet = false;
    // Closes itself, also when the constructor throws half-way. Only the first handle owns it;
    // the others live no longer than the first.
    struct Descriptor
    {
        int fd = -1;
        ~Descriptor();
    };
    Descriptor m_fd;
    Source m_source;
    struct stat m_stat = {};
    std::unique_ptr<SNDFILE, SndfileCloser> m_file;
    SF_INFO m_info = {};
    bool m_raw = false;
    std::string m_formatName;
    InputTags m_tags;
    std::int64_t m_framesRead = 0;
    std::shared_ptr<MendedSamples> m_mended = std::make_shared<MendedSamples>();
};
