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
