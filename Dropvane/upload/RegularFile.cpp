/*
 * Checks and opens files for upload, refusing whatever is not a regular file, and takes stamps
 * that reveal later changes. The size is read by path first; opening checks again on the
 * descriptor, because the path may lead elsewhere by then.
 */
#include "RegularFile.h"

#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dropvane {

namespace {

const QString notRegular = QStringLiteral("Not a regular file");

FileStamp stampFrom(const struct stat &info) {
    // Seconds are widened to 64 bits before scaling: 2 s and 5 ns become 2'000'000'005.
    return {qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

} // namespace

void throwFileError(const QString &path, const QString &what, const QString &reason) {
    // The three-argument arg() substitutes in one pass, so a "%2" inside a file name stays as
    // written.
    throw FileSystemError(
        QStringLiteral("The file \"%1\" could not be %2: %3").arg(QFileInfo(path).fileName(), what, reason));
}

qint64 regularFileSize(const QString &path) {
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
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the check below can
    // refuse it.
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

std::optional<FileStamp> stampOf(const BodyFile &file) {
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) {
        // An empty result compares unequal to any stamp, so a caller comparing the two treats a
        // failed fstat as a change.
        return std::nullopt;
    }
    return stampFrom(info);
}

} // namespace dropvane
