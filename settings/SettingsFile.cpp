// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsFile.h"

#include "platform/Exception.h"
#include "settings/Settings.h"

#include <safefile/Replacement.h>

#include <QByteArray>
#include <QList>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr char CtrlZ = 0x1A;

// A UTF-8 sequence yields at least one UTF-16 unit per three bytes, so this many bytes always
// decode to more than MaxSettingsLineLength units from whole sequences; a sequence cut at this
// byte limit lies beyond the kept text.
constexpr qsizetype MaxLineBytes = 4 * MaxSettingsLineLength;

// Ten kept lines need about ten kilobytes; a file that reaches this size is no settings file
// (a huge file without line breaks would otherwise be read to its end, byte by byte, before the
// main window appears). What lies beyond counts as the end of the file.
constexpr qint64 MaxReadBytes = 1024 * 1024;

// glibc's strerror_r returns the text; the POSIX variant fills the buffer.
[[maybe_unused]] const char* ErrorText(const char* text, const char*)
{
    return text;
}
[[maybe_unused]] const char* ErrorText(int, const char* buffer)
{
    return buffer;
}

QString SystemErrorText(int code)
{
    char buffer[256] = {};
    return QString::fromLocal8Bit(ErrorText(strerror_r(code, buffer, sizeof buffer), buffer));
}

[[noreturn]] void FailReading(int code, const QString& text)
{
    throw EInOutError(QStringLiteral("Cannot read settings file %1: %2")
                          .arg(QLatin1String(SettingsFileName), text),
                      code);
}

[[noreturn]] void FailReading(int code)
{
    FailReading(code, SystemErrorText(code));
}

[[noreturn]] void FailSaving(int code, const QString& text)
{
    throw EInOutError(QStringLiteral("Cannot save settings file %1: %2")
                          .arg(QLatin1String(SettingsFileName), text),
                      code);
}

[[noreturn]] void FailSaving(int code)
{
    FailSaving(code, SystemErrorText(code));
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }
    // Hands the descriptor back so that its close can be checked.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// A line is UTF-8 when its bytes are valid UTF-8 (a sequence cut where the line was cut counts
// as valid); otherwise it comes from an older single-byte file and is read as Latin-1, which
// maps every byte to one character, so nothing is lost and the same bytes can be written back.
QString DecodeLine(const QByteArray& bytes, bool cut, bool* singleByte)
{
    QStringConverter::Flags flags = QStringConverter::Flag::ConvertInitialBom;
    if (!cut)
        flags |= QStringConverter::Flag::Stateless; // a sequence open at the end is invalid
    QStringDecoder utf8(QStringConverter::Utf8, flags);
    QString line = utf8.decode(bytes);
    *singleByte = utf8.hasError();
    return *singleByte ? QString::fromLatin1(bytes) : line;
}

// The two text lines read as text and written from the window's fields (line 1 from "OS/2
// L3Enc:", line 5 from "OutPut:"), with the fields' labels for the messages.
enum TextField { EncoderField, OutputField };
constexpr const char* FieldLabels[] = {"OS/2 L3Enc:", "OutPut:"};

// What the last reading found in the text lines that were read as single-byte text: such a
// field, written back unchanged, gets its old bytes again.
struct SingleByteLine
{
    bool read = false;
    QString text;
};
SingleByteLine singleByteLines[std::size(FieldLabels)];

// Lines 2, 3, 4 and 6 as the last reading found them. No field can change them, so a save
// writes them back as they were, whatever their encoding and length.
QByteArray keptLines[4];

// Reads lines through a fixed buffer and keeps only the bytes a text line can need, so a huge
// file or a huge line costs no more memory than the lines kept as they are (and the read stops
// at MaxReadBytes); reading stops after the lines asked for.
class LineReader
{
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line, cut to MaxSettingsLineLength; empty beyond the end of the file.
    // *singleByte tells whether it was read as single-byte text (see DecodeLine).
    QString ReadLine(bool* singleByte = nullptr)
    {
        QByteArray bytes;
        const bool cut = ReadLineBytes(&bytes);
        if (firstLine_ && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3); // a byte-order mark left by a text editor
        firstLine_ = false;

        bool latin1 = false;
        QString line = DecodeLine(bytes, cut, &latin1);
        if (singleByte)
            *singleByte = latin1;
        if (line.size() > MaxSettingsLineLength) {
            line.truncate(MaxSettingsLineLength);
            if (line.back().isHighSurrogate())
                line.chop(1); // never keep half of a character outside the BMP
        }
        return line;
    }

    // The next line's bytes, all of them, without its line end.
    QByteArray ReadLineAsItIs()
    {
        QByteArray bytes;
        ReadLineBytes(&bytes, std::numeric_limits<qsizetype>::max());
        firstLine_ = false;
        return bytes;
    }

private:
    // True when the line held more bytes than were kept.
    bool ReadLineBytes(QByteArray* bytes, qsizetype keep = MaxLineBytes)
    {
        bool cut = false;
        for (;;) {
            const int c = Next();
            if (c < 0 || c == '\n')
                return cut;
            if (c == '\r') {
                if (Peek() == '\n')
                    Next();
                return cut;
            }
            if (bytes && bytes->size() < keep)
                bytes->append(char(c));
            else
                cut = true;
        }
    }

    // The next byte, or -1 at the end of the file or at Ctrl-Z.
    int Next()
    {
        const int c = Peek();
        if (c >= 0)
            ++pos_;
        return c;
    }

    int Peek()
    {
        if (atEnd_ || (pos_ == len_ && !Fill()))
            return -1;
        if (buffer_[pos_] == CtrlZ) {
            atEnd_ = true;
            return -1;
        }
        return static_cast<unsigned char>(buffer_[pos_]);
    }

    bool Fill()
    {
        const size_t want = size_t(qMin<qint64>(sizeof buffer_, MaxReadBytes - total_));
        ssize_t n = 0;
        if (want > 0) {
            do
                n = ::read(fd_, buffer_, want);
            while (n < 0 && errno == EINTR);
        }
        if (n < 0)
            FailReading(errno);
        pos_ = 0;
        len_ = n;
        total_ += n;
        atEnd_ = n == 0;
        return !atEnd_;
    }

    int fd_;
    char buffer_[65536];
    qsizetype pos_ = 0;
    qsizetype len_ = 0;
    qint64 total_ = 0;
    bool atEnd_ = false;
    bool firstLine_ = true;
};

int OpenForReading(int folder)
{
    // Read access is all the reader needs, so a read-only file is read. O_NONBLOCK keeps a FIFO
    // of that name from blocking the open; it changes nothing for a regular file.
    const int fd = ::openat(folder, SettingsFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        FailReading(errno);
    FileDescriptor file(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        FailReading(errno);
    if (S_ISDIR(st.st_mode))
        FailReading(EISDIR);
    // A device or FIFO could deliver an endless line; only a regular file has an end.
    if (!S_ISREG(st.st_mode))
        FailReading(0, QStringLiteral("Not a regular file"));
    return file.Release();
}

// The bytes of a text field's line, without its line end.
QByteArray FieldBytes(const QString& text, TextField field)
{
    for (QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            FailSaving(0, QStringLiteral("the field \"%1\" holds a line break")
                              .arg(QLatin1String(FieldLabels[field])));
        if (c == QLatin1Char(CtrlZ))
            FailSaving(0, QStringLiteral("the field \"%1\" holds a Ctrl-Z character")
                              .arg(QLatin1String(FieldLabels[field])));
    }
    const SingleByteLine& read = singleByteLines[field];
    return read.read && text == read.text ? text.toLatin1() : text.toUtf8();
}

QByteArray SettingsFileBytes(const SettingsFileValues& v)
{
    // Both checked before anything is written.
    const QByteArray encoder = FieldBytes(v.Edit1, EncoderField);
    const QByteArray output = FieldBytes(v.Edit5, OutputField);
    QByteArray out;
    out += encoder + "\r\n";
    out += keptLines[0] + "\r\n";
    out += keptLines[1] + "\r\n";
    out += keptLines[2] + "\r\n";
    out += output + "\r\n";
    out += keptLines[3] + "\r\n";
    out += v.RadioMode1Index == 0 ? "F\r\n" : "W\r\n";
    out += v.RadioMode2Index == 0 ? "B\r\n" : "F\r\n";
    out += v.BeepChecked ? "Y\r\n" : "N\r\n";
    if (v.EncoderIndex >= 0 && v.EncoderIndex <= 2) {
        out += char('0' + v.EncoderIndex);
        out += "\r\n";
    }
    return out;
}

// "NAME.tmp-" and base-36 digits: the temporary files of earlier versions' saves.
bool IsOldTemporaryName(const char* entry, const char* base)
{
    const size_t length = std::strlen(base);
    const size_t prefix = length + 5;
    if (std::strncmp(entry, base, length) != 0 || std::strncmp(entry + length, ".tmp-", 5) != 0 ||
        entry[prefix] == 0)
        return false;
    for (const char* p = entry + prefix; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z')))
            return false;
    }
    return true;
}

// Earlier versions held the folder's lock while they saved; one killed meanwhile left its
// temporary file. Only where the lock is free at once, so no save of theirs is under way: the
// window never waits for it.
void RemoveOldLeftovers()
{
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    FileDescriptor held(folder);
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0)
        return;
    const int fd = ::dup(folder);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    QList<QByteArray> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        if (IsOldTemporaryName(entry->d_name, SettingsFileName))
            leftovers.append(entry->d_name);
    }
    ::closedir(dir);
    for (const QByteArray& name : leftovers) {
        struct stat st;
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            ::unlinkat(folder, name.constData(), 0); // in a folder we may not write it stays
    }
}

// Through the one replacement service of the program (safefile/Replacement.h): a symbolic link
// stays one, mode, owner and group are kept, a file with other hard links or in a folder we may
// not write is written in place, and a save cut short leaves the old text whole.
void Save(const QByteArray& bytes)
{
    try {
        safefile::Replacement file(SettingsFileName);
        if (!safefile::WriteAll(file.fd(), bytes.constData(), size_t(bytes.size())))
            FailSaving(errno);
        file.commit();
    } catch (const safefile::Error& e) {
        // The replacement refuses a target that is neither a folder nor a regular file so.
        if (e.step() == safefile::Error::Step::Target && e.code() == EINVAL)
            FailSaving(0, QStringLiteral("Not a regular file"));
        FailSaving(e.code());
    }
    RemoveOldLeftovers();
}

} // namespace

void ReadSettingsFile(QString& FName)
{
    ReadSettingsFileAt(AT_FDCWD, FName);
}

void ReadSettingsFileAt(int folder, QString& FName)
{
    ForgetSettingsFile();
    FileDescriptor file(OpenForReading(folder));
    LineReader in(file.Get());
    const auto textLine = [&in](TextField field) {
        bool singleByte = false;
        QString text = in.ReadLine(&singleByte);
        if (singleByte)
            singleByteLines[field] = SingleByteLine{true, text};
        return text;
    };

    // Each value is stored as soon as its line is read: a later failure keeps it.
    FName = textLine(EncoderField);
    keptLines[0] = in.ReadLineAsItIs();
    keptLines[1] = in.ReadLineAsItIs();
    keptLines[2] = in.ReadLineAsItIs();
    OutputPath = textLine(OutputField);
    keptLines[3] = in.ReadLineAsItIs();
    FullScreenSession = in.ReadLine().startsWith(QLatin1Char('F'));
    BackgroundSession = in.ReadLine().startsWith(QLatin1Char('B'));
    BeepWhenDone = in.ReadLine().startsWith(QLatin1Char('Y'));
    const QString choice = in.ReadLine();
    if (!choice.isEmpty() && choice[0] >= QLatin1Char('0') && choice[0] <= QLatin1Char('2'))
        EncoderChoice = quint8(choice[0].unicode() - '0');
}

void ForgetSettingsFile()
{
    for (SingleByteLine& line : singleByteLines)
        line = SingleByteLine();
    for (QByteArray& line : keptLines)
        line.clear();
}

void WriteSettingsFile(const SettingsFileValues& values)
{
    Save(SettingsFileBytes(values));
}
