#pragma once

#include <QString>

#include <memory>

#include <atomic>

namespace dropvane {

// SHA-256 of a file's bytes as 64 lower-case hex digits, read in 1 MiB blocks.
// Throws FileSystemError when the file cannot be opened or read, or is not a
// regular file.
QString sha256Hex(const QString &filePath);

// SHA-256 of the first `length` bytes of a file. Throws FileSystemError when
// the file cannot be opened or read or is not a regular file,
// UploadError::fileReadError when it ends before `length` bytes.
QString sha256Hex(const QString &filePath, qint64 length);

// The same, giving up with UploadError::stopped between two blocks once
// `stop` is set (from any thread).
QString sha256Hex(const QString &filePath, qint64 length, const std::atomic<bool> *stop);

class BodyFile;

// The same over a file already opened (read from its start with pread, so
// the descriptor's offset does not matter).
QString sha256Hex(const BodyFile &file, qint64 length, const std::atomic<bool> *stop);

} // namespace dropvane
