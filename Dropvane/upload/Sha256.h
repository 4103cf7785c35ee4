#pragma once

#include <QString>

namespace dropvane {

// SHA-256 of a file's bytes as 64 lower-case hex digits, read in 1 MiB blocks.
// Throws FileSystemError when the file cannot be opened or read.
QString sha256Hex(const QString &filePath);

} // namespace dropvane
