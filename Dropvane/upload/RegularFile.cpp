/*
 * Opens regular files for upload and records enough about them to notice later that a file was
 * swapped or rewritten. A path is either opened directly, or first turned into an identity that a
 * later open must match. Both ways of opening run their checks with fstat on the descriptor, so
 * the file checked is the file read. The stamp taken at that moment can be compared with a fresh
 * one from the same descriptor.
 */
#include "RegularFile.h"

#include "UploadError.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dropvane {

namespace {

const QString notRegular = QStringLiteral("Not a regular file");

// The system reads a path only up to its first NUL, so such a path would
// name another file than the one its text shows.
void refuseNul(const QString &path) {
    if (path.contains(QChar(u'\0'))) {
        throwFileError(path, QStringLiteral("read"), QStringLiteral("Invalid file name"));
    }
}

FileStamp stampFrom(const struct stat &info) {
    // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns become 2,000,000,005.
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

} // namespace

void throwFileError(const QString &path, const QString &what, const QString &reason) {
    throw FileSystemError(
        QStringLiteral("The file \"%1\" could not be %2: %3").arg(QFileInfo(path).fileName(), what, reason));
}

qint64 regularFileSize(const QString &path) {
    refuseNul(path);
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        throwFileError(path, QStringLiteral("read"), qt_error_string(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throwFileError(path, QStringLiteral("read"), notRegular);
    }
    return info.st_size;
}

OpenedFile openRegularFile(const QString &path) {
    refuseNul(path);
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer, so that
    // the check below gets to refuse it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        throwFileError(path, QStringLiteral("opened"), qt_error_string(errno));
    }
    auto file = std::make_shared<const BodyFile>(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throwFileError(path, QStringLiteral("read"), notRegular);
    }
    return {std::move(file), stampFrom(info)};
}

std::optional<FileIdentity> identifyRegularFile(const QString &path) {
    if (path.isEmpty() || path.contains(QChar(u'\0'))) {
        return std::nullopt;
    }
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // The resolved path has no link left in it; opening it later without
    // following links finds this file or fails.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // This is a second lookup of the path, which may have vanished since stat; canonicalFilePath
    // is then empty. A file swapped in between fails the comparison in openIdentifiedFile.
    if (resolved.isEmpty()) {
        return std::nullopt;
    }
    return FileIdentity{resolved, quint64(info.st_dev), quint64(info.st_ino)};
}

OpenedFile openIdentifiedFile(const FileIdentity &identity) {
    if (identity.path.contains(QChar(u'\0'))) {
        throw UploadError::fileReplaced();
    }
    const int fd = ::open(QFile::encodeName(identity.path).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        // A link in the file's place (ELOOP) or the file gone: not what was added.
        if (errno == ELOOP || errno == ENOENT || errno == ENOTDIR) {
            throw UploadError::fileReplaced();
        }
        throwFileError(identity.path, QStringLiteral("opened"), qt_error_string(errno));
    }
    auto file = std::make_shared<const BodyFile>(fd, identity.path);
    struct stat info {};
    // O_NOFOLLOW covers just the last step of the path. A directory higher up may have become a
    // link, or a new file may sit under the old name; comparing device and inode catches both.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || quint64(info.st_dev) != identity.device ||
        quint64(info.st_ino) != identity.inode) {
        throw UploadError::fileReplaced();
    }
    return {std::move(file), stampFrom(info)};
}

std::optional<FileStamp> stampOf(const BodyFile &file) {
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) {
        return std::nullopt;
    }
    return stampFrom(info);
}

} // namespace dropvane
