/*
 * Turns the JSON answers of the upload endpoints into plain records. The response decoders parse
 * the raw body once and pass the nested object to the inner record's decoder, which works on
 * parsed JSON only. Sizes and counts are taken as they come, and decoding a session does not apply
 * the id test, which is a separate call.
 */
#include "UploadRecords.h"

#include "service/JsonFields.h"

#include <algorithm>

namespace dropvane {

using namespace JsonFields;

UploadInfo UploadInfo::decode(const QJsonObject &o) {
    constexpr const char *r = "UploadInfo";
    UploadInfo info;
    info.id = requiredString(o, r, "id");
    info.filename = requiredString(o, r, "filename");
    info.size = requiredInteger(o, r, "size");
    info.sizeFormatted = requiredString(o, r, "size_formatted");
    info.mimeType = requiredString(o, r, "mime_type");
    info.status = requiredString(o, r, "status");
    // Both times stay text and may be absent without failing the decode.
    info.uploadedAt = optionalString(o, r, "uploaded_at");
    info.expiresAt = optionalString(o, r, "expires_at");
    return info;
}

UploadResponse UploadResponse::decode(const QByteArray &body) {
    constexpr const char *r = "UploadResponse";
    const QJsonObject o = parseObject(body, r);
    UploadResponse response;
    response.message = requiredString(o, r, "message");
    response.upload = UploadInfo::decode(requiredObject(o, r, "upload"));
    return response;
}

ValidationErrorResponse ValidationErrorResponse::decode(const QByteArray &body) {
    constexpr const char *r = "ValidationErrorResponse";
    return ValidationErrorResponse{requiredString(parseObject(body, r), r, "message")};
}

ChunkedSession ChunkedSession::decode(const QJsonObject &o) {
    constexpr const char *r = "ChunkedSession";
    ChunkedSession session;
    session.id = requiredString(o, r, "id");
    session.chunkSize = requiredInteger(o, r, "chunk_size");
    session.totalChunks = requiredInteger(o, r, "total_chunks");
    session.expiresAt = requiredString(o, r, "expires_at");
    return session;
}

bool ChunkedSession::isPlainId(QStringView id) {
    constexpr qsizetype longest = 128;
    // The scan below is true for an empty range, so emptiness needs its own test. "." and ".."
    // pass the scan too but name directories in a path; "a..b" is accepted.
    if (id.isEmpty() || id.size() > longest || id == u"." || id == u"..") {
        return false;
    }
    // Explicit ranges, since QChar::isLetterOrNumber would admit 'é'; either half of a surrogate
    // pair fails as well.
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
               u == '_' || u == '.';
    });
}

ChunkedSessionResponse ChunkedSessionResponse::decode(const QByteArray &body) {
    constexpr const char *r = "ChunkedSessionResponse";
    const QJsonObject o = parseObject(body, r);
    ChunkedSessionResponse response;
    response.message = requiredString(o, r, "message");
    response.session = ChunkedSession::decode(requiredObject(o, r, "session"));
    return response;
}

} // namespace dropvane
