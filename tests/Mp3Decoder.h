// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decodes an MP3 file with libmpg123, a decoder nobody here wrote.

#include <QFile>
#include <QMap>
#include <QString>
#include <mpg123.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

// Decode runs a whole file through libmpg123 and hands back one Decoded holding the samples, the
// header of each decoded frame, the tags and, if something failed, a text in error. DecodeInto
// does the library work and fills the struct in place, so samples and frames read before a decode
// error stay in it. Decode wraps that call in a temporary redirection of stderr when the library's
// messages are wanted.
struct Decoded
{
    QString error;
    QByteArray warnings; // what libmpg123 said about the stream, when asked to say it
    long rate = 0;
    int channels = 0;
    std::vector<short> pcm;
    std::vector<float> floats; // the same samples as the decoder computes them, when asked
    std::vector<mpg123_frameinfo2> frames;
    long encoderDelay = -1;
    QMap<QByteArray, QByteArray> id3v2; // frame id -> UTF-8 text
    struct Picture
    {
        int type = -1;
        QByteArray mimeType, data;
    };
    QList<Picture> pictures; // APIC frames
    // Counts pcm alone, so a decode to floats gives 0. The test on channels avoids a division by
    // zero when no format was ever announced.
    size_t sampleFrames() const { return channels ? pcm.size() / size_t(channels) : 0; }
};

inline void DecodeInto(Decoded& result, const QString& path, bool quiet, bool floats = false)
{
    int error = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (!mh) {
        result.error = QStringLiteral("mpg123_new failed");
        return;
    }
    mpg123_param(mh, MPG123_ADD_FLAGS, (quiet ? MPG123_QUIET : 0) | MPG123_GAPLESS | MPG123_PICTURE,
                 0.0);
    // Leaves one encoding open at each rate, so the casts of the audio bytes below match what the
    // library delivers.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO,
                      floats ? MPG123_ENC_FLOAT_32 : MPG123_ENC_SIGNED_16);
    if (mpg123_open(mh, QFile::encodeName(path).constData()) != MPG123_OK) {
        result.error = QStringLiteral("cannot open: ") + mpg123_strerror(mh);
        mpg123_delete(mh);
        return;
    }
    for (;;) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int rc = mpg123_decode_frame(mh, &frameNumber, &audio, &bytes);
        // Announces the format and carries no samples; the next call goes on with the audio.
        if (rc == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh, &result.rate, &result.channels, &encoding);
            continue;
        }
        if (rc == MPG123_DONE)
            break;
        if (rc != MPG123_OK) {
            result.error = QStringLiteral("decode error: ") + mpg123_strerror(mh);
            break;
        }
        mpg123_frameinfo2 info = {};
        mpg123_info(mh, &info);
        result.frames.push_back(info);
        // The buffer belongs to the library, so it is copied before the next call. Sizes are in
        // bytes: 4608 bytes are 2304 shorts, or 1152 stereo sample frames.
        if (floats) {
            const auto* samples = reinterpret_cast<const float*>(audio);
            result.floats.insert(result.floats.end(), samples, samples + bytes / sizeof(float));
        } else {
            const auto* samples = reinterpret_cast<const short*>(audio);
            result.pcm.insert(result.pcm.end(), samples, samples + bytes / sizeof(short));
        }
    }
    mpg123_getstate(mh, MPG123_ENC_DELAY, &result.encoderDelay, nullptr);
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    // The tag data belongs to the handle, so all of it is copied before the handle is closed.
    if (mpg123_id3(mh, &v1, &v2) == MPG123_OK && v2) {
        for (size_t i = 0; i < v2->texts; ++i) {
            const mpg123_text& t = v2->text[i];
            // The id is four characters without a terminator, hence the length. When an id occurs
            // twice, the later text replaces the earlier.
            result.id3v2.insert(QByteArray(t.id, 4), QByteArray(t.text.p));
        }
        for (size_t i = 0; i < v2->comments; ++i)
            result.id3v2.insert("COMM", QByteArray(v2->comment_list[i].text.p));
        for (size_t i = 0; i < v2->pictures; ++i) {
            const mpg123_picture& p = v2->picture[i];
            result.pictures.append(
                {int(p.type), QByteArray(p.mime_type.p),
                 QByteArray(reinterpret_cast<const char*>(p.data), qsizetype(p.size))});
        }
    }
    mpg123_close(mh);
    mpg123_delete(mh);
}

// With `collectWarnings` libmpg123 is not quiet, and what it prints on stderr (a frame it had to
// repair, a reservoir it could not rewind into) is collected instead.
inline Decoded Decode(const QString& path, bool collectWarnings = false)
{
    Decoded result;
    // Puts stderr back and keeps what was said, on every way out.
    struct Capture
    {
        QByteArray& into;
        std::FILE* file = nullptr;
        int saved = -1;
        ~Capture()
        {
            if (!file)
                return;
            // Flushed while the descriptor still leads to the temporary file, or buffered messages
            // would reach the real stderr.
            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            std::rewind(file);
            char buffer[4096];
            while (const size_t n = std::fread(buffer, 1, sizeof buffer, file))
                into.append(buffer, qsizetype(n));
            std::fclose(file);
        }
    };
    {
        // The inner block ends before the return, so the warnings are in result by then. If no
        // temporary file can be made, the decode runs quiet and warnings stays empty.
        Capture capture{result.warnings, collectWarnings ? std::tmpfile() : nullptr};
        if (capture.file) {
            // Sends text already buffered to the old stderr, keeping it out of the warnings.
            std::fflush(stderr);
            capture.saved = dup(STDERR_FILENO);
            dup2(fileno(capture.file), STDERR_FILENO);
        }
        DecodeInto(result, path, !capture.file);
    }
    return result;
}
