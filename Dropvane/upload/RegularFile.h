#pragma once

#include "platform/HttpTransport.h"

#include <QString>

#include <memory>
#include <optional>

namespace dropvane {

// What an open file looked like to fstat: enough to tell that it was
// rewritten, grown or cut while it was being sent.
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0; // modification time, nanoseconds since the epoch

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// A regular file opened for reading, and its stamp at opening.
struct OpenedFile {
    std::shared_ptr<const BodyFile> file;
    FileStamp stamp;
};

// Which file a path named when it was handed over: what is sent later must
// be that same file, not whatever took its place (a link, another file).
struct FileIdentity {
    QString path;       // with no link in its last step: opened without following links
    quint64 device = 0; // st_dev
    quint64 inode = 0;  // st_ino

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of the regular file `path` leads to now (links followed and
// resolved), or nothing when it names no regular file. A path holding a NUL
// names nothing: the system would read only up to it.
std::optional<FileIdentity> identifyRegularFile(const QString &path);

// Opens the file of `identity` without following a link in its last step and
// without blocking, and checks on what was opened that it is still that
// regular file. Throws UploadError::fileReplaced otherwise.
OpenedFile openIdentifiedFile(const FileIdentity &identity);

// Throws FileSystemError: The file "<name>" could not be <what>: <reason>.
[[noreturn]] void throwFileError(const QString &path, const QString &what, const QString &reason);

// The size of a regular file (following symbolic links). FIFOs, sockets and
// devices are refused as "Not a regular file": reading them could block or
// never end. Throws FileSystemError with the file system's own reason.
qint64 regularFileSize(const QString &path);

// Opens the file for reading without ever blocking (a FIFO may have taken
// its place since its size was read) and checks, on what was opened, that it
// is a regular file. Throws FileSystemError like regularFileSize.
OpenedFile openRegularFile(const QString &path);

// The stamp of an open file now; nothing when fstat fails.
std::optional<FileStamp> stampOf(const BodyFile &file);

} // namespace dropvane
