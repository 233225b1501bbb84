// SPDX-License-Identifier: GPL-3.0-or-later
#include "Tags.h"

#include "InputReader.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace {

using TagLib::ByteVector;
using TagLib::PropertyMap;
using TagLib::String;
using TagLib::StringList;

// The fields carried, by TagLib's property names.
const char* const Carried[] = {"TITLE", "ARTIST",      "ALBUM",      "ALBUMARTIST", "GENRE",
                               "DATE",  "TRACKNUMBER", "DISCNUMBER", "COMMENT"};

// INFO chunks have no property names of their own in TagLib; these are the fields taggers and
// libsndfile write.
const std::array<std::pair<const char*, const char*>, 8> InfoFields = {{{"INAM", "TITLE"},
                                                                        {"IART", "ARTIST"},
                                                                        {"IPRD", "ALBUM"},
                                                                        {"IGNR", "GENRE"},
                                                                        {"ICRD", "DATE"},
                                                                        {"ITRK", "TRACKNUMBER"},
                                                                        {"IPRT", "TRACKNUMBER"},
                                                                        {"ICMT", "COMMENT"}}};

// l3enc speaks for itself: what TagLib would say of an odd file goes nowhere.
class Silent : public TagLib::DebugListener
{
public:
    void printMessage(const String&) override {}
};

// Tells the encodings apart by form: each lead byte must be followed by its number of continuation
// bytes. A Latin-1 0xE9 before a space announces three bytes, but the space is no continuation, so
// the text is not UTF-8. Plain ASCII and empty data pass, and read the same either way.
bool IsUtf8(const ByteVector& data)
{
    for (unsigned i = 0; i < data.size();) {
        const auto c = static_cast<unsigned char>(data[i]);
        const unsigned length = c < 0x80             ? 1
                                : (c & 0xE0) == 0xC0 ? 2
                                : (c & 0xF0) == 0xE0 ? 3
                                : (c & 0xF8) == 0xF0 ? 4
                                                     : 0;
        // Either no lead byte at all, or a sequence cut off by the end of the data.
        if (length == 0 || i + length > data.size())
            return false;
        for (unsigned k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// INFO text is usually Latin-1 but may be UTF-8 (libsndfile writes it so).
class InfoText : public TagLib::RIFF::Info::StringHandler
{
public:
    String parse(const ByteVector& data) const override
    {
        ByteVector text = data;
        // Terminators and fill at the end would become part of the text; zeros further in are
        // left.
        while (!text.isEmpty() && text[text.size() - 1] == '\0')
            text.resize(text.size() - 1);
        return String(text, IsUtf8(text) ? String::UTF8 : String::Latin1);
    }
};

// Replaces whole fields, so of several sources the one taken last wins. A field with nothing but
// empty values is passed over and leaves an earlier source's value in place.
void Take(PropertyMap& into, const PropertyMap& from)
{
    for (const char* key : Carried) {
        const auto it = from.find(key);
        if (it == from.end())
            continue;
        StringList values;
        for (const String& value : it->second) {
            if (!value.isEmpty())
                values.append(value);
        }
        if (!values.isEmpty())
            into.replace(key, values);
    }
}

// The best picture found so far; empty `data` means none yet.
struct Cover
{
    String mimeType, description;
    ByteVector data;
    bool front = false;
};

// The first front cover wins for good; until one turns up, the first picture of any type is kept.
// Of a back cover and two fronts, the back is taken, the first front replaces it and the second is
// ignored.
void Consider(Cover& cover, bool front, const String& mimeType, const String& description,
              const ByteVector& data)
{
    if (data.isEmpty() || cover.front || (!cover.data.isEmpty() && !front))
        return;
    cover = {mimeType, description, data, front};
}

void CoversOf(Cover& cover, const TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        // An APIC frame that TagLib did not parse into a picture is an object of another class and
        // is skipped.
        if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
            Consider(cover, p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                     p->mimeType(), p->description(), p->picture());
    }
}

void PropertiesOf(PropertyMap& fields, const TagLib::ID3v2::Tag* tag)
{
    if (tag && !tag->isEmpty())
        Take(fields, tag->properties());
}

enum class Kind { None, Wav, Aiff, Flac };

// Decides by content, not by file name. pread leaves the descriptor's position alone; where it
// fails, as on a pipe, or the file has fewer than 12 bytes, the kind is None and TagLib is not
// used.
Kind KindOf(int fd)
{
    unsigned char head[12] = {};
    if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head))
        return Kind::None;
    if ((std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0) &&
        std::memcmp(head + 8, "WAVE", 4) == 0)
        return Kind::Wav;
    if (std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return Kind::Aiff;
    // A FLAC stream may follow an ID3v2 tag.
    if (std::memcmp(head, "fLaC", 4) == 0 || std::memcmp(head, "ID3", 3) == 0)
        return Kind::Flac;
    return Kind::None;
}

// The rendered tag without TagLib's padding: the header's size then counts the frames alone.
ByteVector WithoutPadding(const ByteVector& tag)
{
    // Frames start after the 10-byte tag header.
    unsigned end = 10;
    // A frame ID never starts with a zero byte, so the first one met is where the padding begins.
    while (end + 10 <= tag.size() && tag[end] != '\0') {
        // ID3v2.3 stores a frame's size as a plain big-endian number, where 2.4 has seven bits a
        // byte: this walk fits only a tag rendered as 2.3.
        const unsigned size = tag.toUInt(end + 4, true);
        // A size that runs past the tag means the walk has lost its way; the tag is then returned
        // as it is. The loop's condition keeps the subtraction from wrapping.
        if (size > tag.size() - end - 10)
            return tag;
        end += 10 + size;
    }
    ByteVector trimmed = tag.mid(0, end);
    const unsigned frames = end - 10;
    // The tag header's own size has seven bits a byte, lowest in byte 9: 300 is 2 * 128 + 44, so
    // byte 8 gets 2 and byte 9 gets 44.
    for (int i = 0; i < 4; ++i)
        trimmed[9 - i] = char((frames >> (7 * i)) & 0x7F);
    return trimmed;
}

// Fields and cover as TagLib reads them from a WAV, AIFF or FLAC file.
void ReadWithTagLib(int input, PropertyMap& fields, Cover& cover)
{
    const Kind kind = KindOf(input);
    if (kind == Kind::None)
        return;
    // A descriptor of its own for TagLib, which closes it; its reads never move the input's.
    const int fd = fcntl(input, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return;
    TagLib::FileStream stream(fd, true);
    if (!stream.isOpen()) {
        // The stream did not take the descriptor over, so it is closed here.
        close(fd);
        return;
    }
    switch (kind) {
    case Kind::Wav: {
        // `false` skips the audio properties, as only tags are wanted. The file merely borrows the
        // stream, which is declared first and so outlives it.
        TagLib::RIFF::WAV::File file(&stream, false);
        if (!file.isValid())
            return;
        if (file.hasInfoTag()) {
            const TagLib::RIFF::Info::Tag* info = file.InfoTag();
            for (const auto& [id, key] : InfoFields) {
                const String text = info->fieldText(id);
                // The first non-empty chunk of a field counts: ITRK goes before IPRT for the track
                // number.
                if (!text.isEmpty() && !fields.contains(key))
                    fields.replace(key, StringList(text));
            }
        }
        // An "id3 " chunk is the richer tag: it wins.
        if (file.hasID3v2Tag()) {
            PropertiesOf(fields, file.ID3v2Tag());
            CoversOf(cover, file.ID3v2Tag());
        }
        break;
    }
    case Kind::Aiff: {
        TagLib::RIFF::AIFF::File file(&stream, false);
        if (file.isValid() && file.hasID3v2Tag()) {
            PropertiesOf(fields, file.tag());
            CoversOf(cover, file.tag());
        }
        break;
    }
    case Kind::Flac: {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        // A file that starts with an ID3v2 tag but holds no FLAC stream, such as an MP3, ends
        // here.
        if (!file.isValid())
            return;
        // Read before the Vorbis comment, whose fields then replace the tag's. With pictures the
        // first comes first: one from the FLAC blocks gets in only if the tag gave none, or if it
        // is a front cover and the tag's was not.
        if (file.hasID3v2Tag()) {
            PropertiesOf(fields, file.ID3v2Tag());
            CoversOf(cover, file.ID3v2Tag());
        }
        if (file.hasXiphComment()) {
            PropertyMap comments = file.xiphComment()->properties();
            // ffmpeg and some taggers write the comment as DESCRIPTION.
            if (!comments.contains("COMMENT") && comments.contains("DESCRIPTION"))
                comments.replace("COMMENT", comments["DESCRIPTION"]);
            Take(fields, comments);
        }
        for (const TagLib::FLAC::Picture* picture : file.pictureList())
            Consider(cover, picture->type() == TagLib::FLAC::Picture::FrontCover,
                     picture->mimeType(), picture->description(), picture->data());
        break;
    }
    case Kind::None:
        break;
    }
}

} // namespace

// Collects fields and one cover through TagLib, fills gaps with what libsndfile read, and renders
// the result as the bytes of an ID3v2 tag. Raw input and input with neither fields nor a cover
// give an empty vector, so no empty tag is written.
std::vector<unsigned char> Id3v2TagOf(const InputReader& input)
{
    if (input.isRaw())
        return {};
    // TagLib keeps the bare pointers to both handlers for the whole process, so they have to be
    // static.
    static Silent silent;
    TagLib::setDebugListener(&silent);
    static const InfoText infoText;
    TagLib::RIFF::Info::Tag::setStringHandler(&infoText);

    PropertyMap fields;
    Cover cover;
    ReadWithTagLib(input.descriptor(), fields, cover);
    // What libsndfile read fills the rest (an AIFF's NAME, AUTH and ANNO chunks, for one).
    const InputTags& more = input.tags();
    const std::pair<const char*, const std::string*> sndfile[] = {
        {"TITLE", &more.title}, {"ARTIST", &more.artist},   {"ALBUM", &more.album},
        {"DATE", &more.date},   {"COMMENT", &more.comment}, {"TRACKNUMBER", &more.track}};
    for (const auto& [key, text] : sndfile) {
        const ByteVector bytes(text->data(), unsigned(text->size()));
        // Only fields TagLib did not supply are filled, so its values take precedence.
        if (!bytes.isEmpty() && !fields.contains(key))
            fields.replace(
                key, StringList(String(bytes, IsUtf8(bytes) ? String::UTF8 : String::Latin1)));
    }
    if (fields.isEmpty() && cover.data.isEmpty())
        return {};

    TagLib::ID3v2::Tag tag;
    tag.setProperties(fields);
    if (!cover.data.isEmpty()) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        // For the description: ID3v2.3 has no UTF-8, and Latin-1 could not hold every title.
        frame->setTextEncoding(String::UTF16);
        // "image/" is what ID3v2 prescribes where the picture's type is unknown.
        frame->setMimeType(cover.mimeType.isEmpty() ? String("image/") : cover.mimeType);
        frame->setDescription(cover.description);
        // The only picture carried is marked as the front cover, whatever type it had in the
        // input.
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        frame->setPicture(cover.data);
        tag.addFrame(frame); // the tag owns it
    }
    // ID3v2.3, which every player reads; its text is Latin-1 or UTF-16.
    const ByteVector rendered = WithoutPadding(tag.render(TagLib::ID3v2::v3));
    return std::vector<unsigned char>(rendered.begin(), rendered.end());
}
