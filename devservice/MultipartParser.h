#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace devservice {

struct MultipartPart {
    QList<QPair<QByteArray, QByteArray>> headers; // as sent, values trimmed
    QByteArray name;                              // Content-Disposition name
    std::optional<QString> filename; // Content-Disposition filename, decoded; absent for plain fields
    QByteArray contentType;          // the part's Content-Type, empty if none
    QByteArrayView data;             // points into the parsed body; valid while the body lives
};

struct MultipartResult {
    QList<MultipartPart> parts;
    QString error; // empty on success

    bool ok() const { return error.isEmpty(); }
    const MultipartPart *find(QByteArrayView name) const; // first part with that name, or nullptr
};

// multipart/form-data as browsers and our client write it. Pure functions, no I/O, and no copying of
// part contents: uploads are up to 100 MiB and the body is already in memory once.
namespace MultipartParser {

// The boundary of a "multipart/form-data; boundary=..." Content-Type, or empty if it is not one.
QByteArray boundaryFromContentType(QByteArrayView contentType);

MultipartResult parse(QByteArrayView body, QByteArrayView boundary);

// Form-data file names carry '"', CR and LF as %22, %0D and %0A; nothing else is escaped.
QString decodeFilename(QByteArrayView raw);

} // namespace MultipartParser

} // namespace devservice
