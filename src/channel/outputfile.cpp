/*
 * Takes a requested name to a finished file in stages, stopping at the first refusal. The name is
 * judged as text and cut into parts, then the folders are opened one from another by descriptor,
 * and a temporary file is made in the last of them. The pending object keeps that folder and file
 * open while bytes arrive, and its commit renames the temporary file over the target. Both
 * descriptors are -1 once it is finished, which is how later calls know it is over.
 */
#include "outputfile.h"
#include "writeall.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

QString systemReason(int error)
{
    return qt_error_string(error);
}

// Gives ".png, .mp4" and so on up to ".mol and .vsk" for the refusal text. The last entry is taken
// off to follow the "and", so the list must not be empty.
QString extensionList()
{
    QStringList dotted;
    for (const QString& e : outputExtensions())
        dotted << u'.' + e;
    const QString last = dotted.takeLast();
    return dotted.join(u", "_s) + u" and "_s + last;
}

bool hasOddCharacter(const QString& name)
{
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'\\')
            return true;
    }
    return false;
}

// A file descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes what is held before taking fd over, so the walk in open keeps one folder at a time.
    // fd must not be the descriptor already held.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString whatStandsThere(const QString& shown, mode_t mode)
{
    QString what;
    if (S_ISLNK(mode))
        what = u"a symbolic link, and vask does not write through links"_s;
    else if (S_ISDIR(mode))
        what = u"a folder"_s;
    else if (S_ISFIFO(mode))
        what = u"a FIFO (named pipe); vask replaces only a regular file"_s;
    else if (S_ISCHR(mode) || S_ISBLK(mode))
        what = u"a device; vask replaces only a regular file"_s;
    else
        what = u"not a regular file; vask replaces only a regular file"_s;
    return u"%1 is %2"_s.arg(shown, what);
}

} // namespace

QStringList outputExtensions()
{
    return {u"png"_s, u"mp4"_s, u"webm"_s, u"gif"_s, u"pdb"_s, u"xyz"_s, u"sdf"_s, u"mol"_s, u"vsk"_s};
}

QString OutputFileError::message() const
{
    return u"cannot write %1: %2"_s.arg(name, reason);
}

std::variant<OutputName, OutputRefusal> checkOutputName(const QString& workFolder,
                                                        const QString& name)
{
    if (name.isEmpty())
        return OutputRefusal{u"no file name was given"_s};
    if (hasOddCharacter(name))
        return OutputRefusal{
            u"the name holds a control character or a backslash, which vask does not put in "
            "file names"_s};
    QString relative = name;
    if (name.startsWith(u'/')) {
        QString folder = workFolder;
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        // The prefix ends in a slash so that /home/ab/x.png is not taken to be inside /home/a. A
        // folder of "/" already ends in one and gets no second.
        const QString prefix = folder == u"/" ? folder : folder + u'/';
        if (!name.startsWith(prefix))
            return OutputRefusal{
                u"it is outside the working folder %1 (vask writes files only there and in "
                "folders below it)"_s.arg(folder)};
        relative = name.mid(prefix.size());
    }
    if (relative.endsWith(u'/'))
        return OutputRefusal{u"the name ends in a folder, not a file"_s};
    OutputName out;
    // a//./b.png gives the parts a and b.png. A .. is refused even where it would come back
    // inside, as in a/../b.png, since parts are not resolved against each other.
    for (const QString& part : relative.split(u'/')) {
        if (part == u".."_s)
            return OutputRefusal{
                u"the name leaves the working folder (it holds ..); vask writes files only in "
                "the working folder and folders below it"_s};
        if (part.isEmpty() || part == u"."_s)
            continue;
        out.parts << part;
    }
    if (out.parts.isEmpty() || out.parts.last() == u"."_s)
        return OutputRefusal{u"the name ends in a folder, not a file"_s};
    const QString file = out.parts.last();
    const qsizetype dot = file.lastIndexOf(u'.');
    // The dot must not come first: .png alone has no extension, while a.tar.PNG gives png. A name
    // ending in a dot has an empty extension and is refused too.
    const QString extension = dot > 0 ? file.mid(dot + 1).toLower() : QString();
    if (!outputExtensions().contains(extension))
        return OutputRefusal{(extension.isEmpty() ? u"the name has no extension"_s
                                                  : u"files ending in .%1 are not written"_s.arg(
                                                        file.mid(dot + 1))) +
                             u" (vask writes only %1 files)"_s.arg(extensionList())};
    return out;
}

std::variant<std::unique_ptr<PendingOutputFile>, OutputFileError>
PendingOutputFile::open(const QString& workFolder, const QString& name)
{
    const auto failure = [&name](QString reason) {
        return OutputFileError{name, std::move(reason)};
    };
    const auto checked = checkOutputName(workFolder, name);
    if (const auto* refusal = std::get_if<OutputRefusal>(&checked))
        return failure(refusal->reason);
    const QStringList& parts = std::get<OutputName>(checked).parts;

    // The working folder is taken as the user's (it may itself be reached
    // through a link); below it, every folder is opened without following
    // one, so what is checked is what is written into.
    Descriptor folder(
        ::open(QFile::encodeName(workFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return failure(
            u"the working folder %1 cannot be opened (%2)"_s.arg(workFolder, systemReason(errno)));
    QString walked;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        walked += (walked.isEmpty() ? QString() : u"/"_s) + parts[i];
        const int next = ::openat(folder.get(), QFile::encodeName(parts[i]).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // The open has already failed, and the second look only chooses the wording. errno is
            // saved first because fstatat may change it.
            const int error = errno;
            struct stat info;
            if (::fstatat(folder.get(), QFile::encodeName(parts[i]).constData(), &info,
                          AT_SYMLINK_NOFOLLOW) == 0 &&
                !S_ISDIR(info.st_mode))
                return failure(S_ISLNK(info.st_mode) ? whatStandsThere(walked, info.st_mode)
                                                     : u"%1 is not a folder"_s.arg(walked));
            if (error == ENOENT)
                return failure(u"the folder %1 does not exist"_s.arg(walked));
            return failure(
                u"the folder %1 cannot be opened (%2)"_s.arg(walked, systemReason(error)));
        }
        folder.reset(next);
    }

    const QByteArray file = QFile::encodeName(parts.last());
    struct stat old;
    bool replacing = false;
    if (::fstatat(folder.get(), file.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(old.st_mode))
            return failure(whatStandsThere(parts.join(u'/'), old.st_mode));
        replacing = true;
    } else if (errno != ENOENT) {
        return failure(systemReason(errno));
    }

    // Beside the file, so the rename stays on one file system; hidden and
    // unique, so no other file is ever opened for writing.
    QByteArray temporary;
    int out = -1;
    // For a.png the name is .a.png.vask- and a random number in base 36. O_EXCL makes a name
    // already taken fail with EEXIST, the one error that is tried again, up to 100 times.
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temporary =
            '.' + file + ".vask-" + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        out = ::openat(folder.get(), temporary.constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0 && errno != EEXIST)
            return failure(systemReason(errno));
    }
    if (out < 0)
        return failure(systemReason(EEXIST));

    // Once filled in, this object owns both descriptors and the temporary file, so its destructor
    // cleans up if it is dropped. The release below keeps the local Descriptor from closing the
    // folder as well.
    std::unique_ptr<PendingOutputFile> pending(new PendingOutputFile);
    pending->m_name = name;
    pending->m_folder = folder.release();
    pending->m_fd = out;
    pending->m_temporary = temporary;
    pending->m_file = file;
    // A replaced file keeps who may read it.
    if (replacing && ::fchmod(out, old.st_mode & 07777) != 0)
        return pending->fail(errno);
    return pending;
}

PendingOutputFile::~PendingOutputFile()
{
    discard();
}

// Unlinks relative to the open folder, so the right file goes even if the folder has been renamed
// meanwhile. Setting both descriptors to -1 makes a second call do nothing.
void PendingOutputFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_folder >= 0) {
        ::unlinkat(m_folder, m_temporary.constData(), 0);
        ::close(m_folder);
    }
    m_folder = -1;
}

// error is taken by value, so the system calls in discard can change errno without altering the
// reason given.
OutputFileError PendingOutputFile::fail(int error)
{
    discard();
    return OutputFileError{m_name, systemReason(error)};
}

// The order matters: the bytes are flushed before the rename, so that after a crash the target
// name does not stand for data that never reached the disk.
std::optional<OutputFileError> PendingOutputFile::commit()
{
    if (m_fd < 0 || m_folder < 0)
        return OutputFileError{m_name, systemReason(EBADF)};
    if (::fsync(m_fd) != 0)
        return fail(errno);
    // Some file systems report a failed write only when the file is closed.
    const int fd = m_fd;
    // Cleared before the close, since otherwise a failure would have discard close the same number
    // again, when it could already belong to another file.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    if (::renameat(m_folder, m_temporary.constData(), m_folder, m_file.constData()) != 0)
        return fail(errno);
    // The new name itself is on disk once its folder is.
    ::fsync(m_folder);
    ::close(m_folder);
    m_folder = -1;
    return std::nullopt;
}

std::optional<OutputFileError> writeOutputFile(const QString& workFolder, const QString& name,
                                               const QByteArray& bytes)
{
    auto opened = PendingOutputFile::open(workFolder, name);
    if (auto* error = std::get_if<OutputFileError>(&opened))
        return *error;
    auto& file = *std::get<std::unique_ptr<PendingOutputFile>>(opened);
    // A result other than 0 is an errno value, which fail turns into words after removing the
    // temporary file.
    if (const int error = writeAll(file.descriptor(), bytes.constData(), bytes.size()))
        return file.fail(error);
    return file.commit();
}

} // namespace vask
