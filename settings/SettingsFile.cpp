#include "settings/SettingsFile.h"

#include "platform/Exception.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// Reads lines through a fixed buffer and keeps only the bytes a kept line can need, so a huge
// file or a huge line costs no memory; reading stops after the lines asked for.
class LineReader
{
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line, cut to MaxSettingsLineLength; empty beyond the end of the file.
    QString ReadLine()
    {
        QByteArray bytes;
        ReadLineBytes(&bytes);
        if (firstLine_ && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3); // a byte-order mark left by a text editor
        firstLine_ = false;

        // Each line is decoded on its own; invalid bytes become U+FFFD.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                           QStringConverter::Flag::Stateless);
        QString line = decoder.decode(bytes);
        if (line.size() > MaxSettingsLineLength) {
            line.truncate(MaxSettingsLineLength);
            if (line.back().isHighSurrogate())
                line.chop(1); // never keep half of a character outside the BMP
        }
        return line;
    }

    void SkipLine()
    {
        ReadLineBytes(nullptr);
        firstLine_ = false;
    }

private:
    void ReadLineBytes(QByteArray* bytes)
    {
        for (;;) {
            const int c = Next();
            if (c < 0 || c == '\n')
                return;
            if (c == '\r') {
                if (Peek() == '\n')
                    Next();
                return;
            }
            if (bytes && bytes->size() < MaxLineBytes)
                bytes->append(char(c));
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

QByteArray SettingsFileBytes(const SettingsFileValues& v)
{
    const QString* const texts[] = {&v.Edit1, &v.Edit2, &v.Edit3, &v.Edit4, &v.Edit5, &v.Edit6};
    QByteArray out;
    for (const QString* text : texts) {
        for (QChar c : *text) {
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(CtrlZ))
                FailSaving(0, QStringLiteral("a text holds a line break or Ctrl-Z"));
        }
        out += text->toUtf8();
        out += "\r\n";
    }
    out += v.RadioMode1Index == 0 ? "F\r\n" : "W\r\n";
    out += v.RadioMode2Index == 0 ? "B\r\n" : "F\r\n";
    out += v.BeepChecked ? "Y\r\n" : "N\r\n";
    if (v.EncoderIndex >= 0 && v.EncoderIndex <= 2) {
        out += char('0' + v.EncoderIndex);
        out += "\r\n";
    }
    return out;
}

// The file whose contents are replaced: the target of a symbolic link, so the link survives.
// A dangling link has no target to keep and is replaced by the file.
QByteArray SaveTarget()
{
    QByteArray target(SettingsFileName);
    struct stat st;
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(target.constData(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    return target;
}

void WriteAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailSaving(errno);
        }
        p += n;
        left -= n;
    }
}

void SyncFolderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : path.left(qMax<qsizetype>(slash, 1));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The new file is already in place; a failure here only weakens durability.
        ::fsync(fd);
        ::close(fd);
    }
}

void SaveAtomically(const QByteArray& bytes)
{
    const QByteArray target = SaveTarget();
    struct stat old;
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        FailSaving(errno);
    if (exists) {
        if (S_ISDIR(old.st_mode))
            FailSaving(EISDIR);
        if (!S_ISREG(old.st_mode))
            FailSaving(0, QStringLiteral("Not a regular file"));
        // Renaming would get past a write-protected file; a protected file stays protected.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            FailSaving(errno);
    }

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary =
            target + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        // 0666 lets the umask decide for a new file; an old file's mode is copied below.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0666);
        if (fd < 0 && (errno != EEXIST || attempt == 99))
            FailSaving(errno);
    }

    try {
        FileDescriptor file(fd);
        if (exists) {
            // Keeps the owner when allowed (say, root saving a user's file).
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
                // Not allowed: the file becomes ours, which is fine.
            }
            if (::fchmod(fd, old.st_mode & 07777) != 0)
                FailSaving(errno);
        }
        WriteAll(fd, bytes);
        if (::fsync(fd) != 0)
            FailSaving(errno);
        if (::close(file.Release()) != 0)
            FailSaving(errno);
        if (::rename(temporary.constData(), target.constData()) != 0)
            FailSaving(errno);
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }
    SyncFolderOf(target);
}

} // namespace

void ReadSettingsFile(QString& FName)
{
    ReadSettingsFileAt(AT_FDCWD, FName);
}

void ReadSettingsFileAt(int folder, QString& FName)
{
    FileDescriptor file(OpenForReading(folder));
    LineReader in(file.Get());

    // Each value is stored as soon as its line is read: a later failure keeps it.
    FName = in.ReadLine();
    in.SkipLine();
    in.SkipLine();
    in.SkipLine();
    OutputPath = in.ReadLine();
    in.SkipLine();
    FullScreenSession = in.ReadLine().startsWith(QLatin1Char('F'));
    BackgroundSession = in.ReadLine().startsWith(QLatin1Char('B'));
    BeepWhenDone = in.ReadLine().startsWith(QLatin1Char('Y'));
    const QString choice = in.ReadLine();
    if (!choice.isEmpty() && choice[0] >= QLatin1Char('0') && choice[0] <= QLatin1Char('2'))
        EncoderChoice = quint8(choice[0].unicode() - '0');
}

void WriteSettingsFile(const SettingsFileValues& values)
{
    SaveAtomically(SettingsFileBytes(values));
}
