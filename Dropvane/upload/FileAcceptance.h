#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

namespace dropvane {

// The eleven lower-case extensions the service reads.
const QSet<QString> &allowedExtensions();

// The text after the last "." of the URL's last path component, as written;
// empty when there is none.
QString fileExtension(const QUrl &fileURL);

// Whether the file's lower-cased extension is one of allowedExtensions().
bool isAcceptedFile(const QUrl &fileURL);

// The declared content type of an extension (any case); unknown ones are
// "application/octet-stream".
QString mimeType(QStringView forExtension);

namespace FileLimits {
inline constexpr qint64 maxFileSize = 104'857'600;           // 100 MiB
inline constexpr qint64 chunkedUploadThreshold = 20'971'520; // 20 MiB
inline constexpr int chunkSize = 5'242'880;                  // 5 MiB
} // namespace FileLimits

} // namespace dropvane
