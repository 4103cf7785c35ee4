/*
 * Accepts file uploads over HTTP, either whole in one multipart request or in chunks that are put
 * together in a file on disk. handle() settles route, method and user before any upload work
 * starts. A chunked upload runs through init, which creates a session and its part file, then any
 * order of chunk requests, then complete, which verifies the file and moves it to its final place.
 * Both ways end in uploadCreated, which records the upload in m_uploads, passes it to the
 * documents store and writes the answer. Open sessions live in m_sessions until they are completed
 * or found to have expired.
 */
#include "UploadsApi.h"

#include "AccountsApi.h"
#include "MultipartParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUuid>

#include <openssl/evp.h>

#include <cmath>
#include <memory>

namespace devservice {

namespace {

// Entries must be lower case, because isAcceptedFilename lower-cases the extension before looking
// it up. The same list supplies the text of the refusal.
const QStringList AcceptedExtensions = {
    QStringLiteral("pdf"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
    QStringLiteral("heic"), QStringLiteral("tiff"), QStringLiteral("tif"),  QStringLiteral("txt"),
    QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("rtf"),
};

QString fileTypeMessage() {
    return QStringLiteral("The file must be a file of type: %1.")
        .arg(AcceptedExtensions.join(QStringLiteral(", ")));
}

QString tooLargeMessage() {
    return QStringLiteral("The file may not be greater than %1 kilobytes.")
        .arg(UploadsApi::MaxUploadBytes / 1024);
}

HttpResponse notFound() {
    return HttpResponse::message(404, QStringLiteral("Not found."));
}

HttpResponse sessionNotFound() {
    return HttpResponse::message(404, QStringLiteral("Upload session not found."));
}

HttpResponse invalid(const QString &message) {
    return HttpResponse::message(422, message);
}

// These ids serve as file names under the data directory and as a path segment in the chunk
// routes, so they must not contain a slash.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString isoUtc(const QDateTime &t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// JSON numbers arrive as doubles; an integer field must hold an exactly representable whole number.
std::optional<qint64> jsonInteger(const QJsonValue &v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range test has to precede the cast, since converting a double outside qint64's range is
    // undefined behaviour. A value such as 1.5 fails because its floor is 1.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
        return std::nullopt;
    return qint64(d);
}

// Upper-case digits are refused because completeChunked compares the checksum byte for byte with
// the lower-case output of sha256Hex.
bool isLowerHex64(const QString &s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

// Eighteen digits always fit in a qint64, so the conversion that follows cannot overflow. The test
// for empty is needed because all_of accepts an empty range.
bool isDecimal(QByteArrayView s) {
    return !s.isEmpty() && s.size() <= 18 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Streams the file in 1 MiB blocks so a 100 MiB upload is never held in memory for hashing.
std::optional<QByteArray> sha256Hex(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The unique_ptr frees the context on each of the early returns below.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        // A negative count is an error and zero is the end of the file. Treating both as the end
        // would give the digest of a truncated file as if it were complete.
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block.constData(), size_t(n)) != 1)
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(digest), length).toHex();
}

} // namespace

UploadsApi::UploadsApi(const QString &dataDir, AccountsStore &accounts, DocumentsStore &documents)
    : m_dataDir(dataDir)
    , m_accounts(accounts)
    , m_documents(documents) {}

// Has to succeed before uploads are handled, as opening a QFile for writing does not create
// missing directories. Directories that exist already are fine, so it can be run at each start. On
// failure it writes through error, which must not be null.
bool UploadsApi::prepareStorage(QString *error) const {
    for (const char *sub : {"uploads", "chunks"}) {
        if (!QDir(m_dataDir).mkpath(QLatin1String(sub))) {
            *error = QStringLiteral("cannot create %1/%2").arg(m_dataDir, QLatin1String(sub));
            return false;
        }
    }
    return true;
}

QList<QPair<QString, QString>> UploadsApi::storedUploads() const {
    QList<QPair<QString, QString>> list;
    for (const Upload &upload : m_uploads) {
        list.append({upload.id, upload.filename});
    }
    return list;
}

// The id is looked up first, so a path is returned only for a recorded upload and is empty
// otherwise; an arbitrary string is not turned into a path.
QString UploadsApi::storedFilePath(const QString &uploadId) const {
    return m_uploads.contains(uploadId) ? uploadPath(uploadId) : QString();
}

QString UploadsApi::uploadPath(const QString &id) const {
    return m_dataDir + QStringLiteral("/uploads/") + id;
}

// Callers pass the id of a stored session, which newId made, not the text taken from the request
// path.
QString UploadsApi::partPath(const QString &sessionId) const {
    return m_dataDir + QStringLiteral("/chunks/") + sessionId + QStringLiteral(".part");
}

// Uses steps of 1024 and at most two decimals, without trailing zeros: 1023 gives "1023 B", 1536
// gives "1.5 KB" and 1048576 gives "1 MB".
QString UploadsApi::formatSize(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // The bound on unit keeps the index inside units, so very large values stay in TB.
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    QString number = QString::number(value, 'f', 2);
    // The decimal point stops this loop: "100.00" is cut to "100." and then to "100", keeping the
    // zeros of the whole part.
    while (number.endsWith(u'0'))
        number.chop(1);
    if (number.endsWith(u'.'))
        number.chop(1);
    return number + u' ' + QLatin1String(units[unit]);
}

bool UploadsApi::isAcceptedFilename(const QString &name) {
    // The last dot decides, so "scan.old.PDF" counts as pdf. A name without a dot is refused, and
    // so is one ending in a dot, whose extension is empty.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && AcceptedExtensions.contains(name.mid(dot + 1).toLower());
}

// The order of the checks fixes which error wins: an unknown path gives 404 whatever the method, a
// wrong method gives 405 even without a token, and a missing or unknown token gives 401 before the
// body is looked at.
HttpResponse UploadsApi::handle(const RecordedRequest &request) {
    enum class Route { Direct, Init, Chunk, Complete };
    const QByteArray path = request.path();
    const QByteArray chunkedPrefix = "/api/v1/uploads/chunked/";
    std::optional<Route> route;
    QString sessionId;
    if (path == "/api/v1/uploads") {
        route = Route::Direct;
    } else if (path == "/api/v1/uploads/chunked/init") {
        route = Route::Init;
    } else if (path.startsWith(chunkedPrefix)) {
        // The rest must be exactly an id and an action: "abc/chunk" gives two pieces and matches,
        // while "abc", "/chunk" and "abc/chunk/" leave the route unset.
        const QList<QByteArray> rest = path.mid(chunkedPrefix.size()).split('/');
        if (rest.size() == 2 && !rest[0].isEmpty()) {
            sessionId = QString::fromUtf8(rest[0]);
            if (rest[1] == "chunk")
                route = Route::Chunk;
            else if (rest[1] == "complete")
                route = Route::Complete;
        }
    }
    if (!route)
        return notFound();
    if (request.method != "POST") {
        HttpResponse r = HttpResponse::message(
            405, QStringLiteral("The %1 method is not supported for this route. Supported methods: POST.")
                     .arg(QString::fromLatin1(request.method)));
        r.headers.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
        return r;
    }
    const std::optional<qint64> userId = authenticate(request);
    if (!userId)
        return HttpResponse::message(401, QStringLiteral("Unauthenticated."));

    switch (*route) {
    case Route::Direct:
        return directUpload(request, *userId);
    case Route::Init:
        return initChunked(request, *userId);
    case Route::Chunk:
        return receiveChunk(request, sessionId, *userId);
    case Route::Complete:
        return completeChunked(sessionId, *userId);
    }
    return notFound();
}

std::optional<qint64> UploadsApi::authenticate(const RecordedRequest &request) const {
    const std::optional<QByteArray> token = bearerToken(request);
    return token ? m_accounts.userForToken(*token) : std::nullopt;
}

// A user without any spaces is a bare token user (tests that only call addToken send made-up space
// ids); such users may name any space. Once a user has spaces, the id must be one of them.
std::optional<HttpResponse> UploadsApi::refuseSpace(qint64 userId, const QString &spaceId) const {
    // Upload without a space: an absent, null or empty id is accepted for any user.
    if (spaceId.isEmpty())
        return std::nullopt;
    const QList<SpaceRecord> spaces = m_accounts.spaces(userId);
    if (spaces.isEmpty())
        return std::nullopt;
    const auto space =
        std::find_if(spaces.begin(), spaces.end(), [&](const SpaceRecord &s) { return s.id == spaceId; });
    if (space == spaces.end())
        return invalid(QStringLiteral("The selected space is invalid."));
    if (!space->canUpload)
        return invalid(QStringLiteral("You cannot upload to this space."));
    return std::nullopt;
}

// The part's data is a view into request.body, so the file contents are written straight from
// there without another copy. All checks, including the one on the space, run before a file is
// created.
HttpResponse UploadsApi::directUpload(const RecordedRequest &request, qint64 userId) {
    const QByteArray boundary = MultipartParser::boundaryFromContentType(request.header("Content-Type"));
    if (boundary.isEmpty())
        return invalid(QStringLiteral("The file field is required."));
    const MultipartResult form = MultipartParser::parse(request.body, boundary);
    if (!form.ok())
        return HttpResponse::message(400, QStringLiteral("Malformed multipart body: %1.").arg(form.error));

    const MultipartPart *file = form.find("file");
    // A part named "file" without a filename is a plain form field and is treated as missing.
    if (!file || !file->filename || file->filename->isEmpty())
        return invalid(QStringLiteral("The file field is required."));
    if (!isAcceptedFilename(*file->filename))
        return invalid(fileTypeMessage());
    if (file->data.size() > MaxUploadBytes)
        return invalid(tooLargeMessage());
    QString spaceId;
    if (const MultipartPart *space = form.find("space_id")) {
        spaceId = QString::fromUtf8(space->data);
        if (std::optional<HttpResponse> refused = refuseSpace(userId, spaceId))
            return *refused;
    }

    Upload upload;
    upload.id = newId();
    upload.userId = userId;
    upload.spaceId = spaceId;
    upload.filename = *file->filename;
    upload.size = file->data.size();
    upload.mimeType = file->contentType.isEmpty() ? QStringLiteral("application/octet-stream")
                                                  : QString::fromUtf8(file->contentType);
    upload.uploadedAt = QDateTime::currentDateTimeUtc();

    // A write that stores fewer bytes than expected counts as a failure, and the partial file is
    // removed. The upload is not recorded yet at this point, so nothing refers to that file.
    QFile out(uploadPath(upload.id));
    if (!out.open(QIODevice::WriteOnly) || out.write(file->data.data(), file->data.size()) != upload.size) {
        out.remove();
        return HttpResponse::message(500, QStringLiteral("Could not store the upload."));
    }
    out.close();
    return uploadCreated(upload, QStringLiteral("Upload successful"));
}

// Validates the whole description of the upload before creating anything. The size, checksum and
// chunk size accepted here are what receiveChunk and completeChunked later measure the data
// against.
HttpResponse UploadsApi::initChunked(const RecordedRequest &request, qint64 userId) {
    const QJsonDocument doc = QJsonDocument::fromJson(request.body);
    if (!doc.isObject())
        return invalid(QStringLiteral("The request body must be a JSON object."));
    const QJsonObject o = doc.object();

    const QJsonValue filename = o.value(QLatin1String("filename"));
    if (!filename.isString() || filename.toString().isEmpty())
        return invalid(QStringLiteral("The filename field is required and must be a non-empty string."));
    if (filename.toString().size() > 255)
        return invalid(QStringLiteral("The filename may not be greater than 255 characters."));
    if (!isAcceptedFilename(filename.toString()))
        return invalid(fileTypeMessage());

    const std::optional<qint64> size = jsonInteger(o.value(QLatin1String("size")));
    if (!size)
        return invalid(QStringLiteral("The size field is required and must be an integer."));
    if (*size < 1)
        return invalid(QStringLiteral("The size must be at least 1."));
    if (*size > MaxUploadBytes)
        return invalid(tooLargeMessage());

    const QJsonValue mimeType = o.value(QLatin1String("mime_type"));
    if (!mimeType.isString() || mimeType.toString().isEmpty())
        return invalid(QStringLiteral("The mime type field is required and must be a non-empty string."));

    const QJsonValue checksum = o.value(QLatin1String("checksum"));
    if (!checksum.isString() || !isLowerHex64(checksum.toString()))
        return invalid(QStringLiteral("The checksum must be a SHA-256 digest as 64 lower-case hex digits."));

    const std::optional<qint64> chunkSize = jsonInteger(o.value(QLatin1String("chunk_size")));
    if (!chunkSize)
        return invalid(QStringLiteral("The chunk size field is required and must be an integer."));
    // The lower bound also prevents a division by zero when the number of chunks is worked out.
    if (*chunkSize < 1 || *chunkSize > MaxUploadBytes)
        return invalid(QStringLiteral("The chunk size must be between 1 and %1.").arg(MaxUploadBytes));

    const QJsonValue spaceId = o.value(QLatin1String("space_id"));
    // A missing or null space id is allowed; toString() then yields an empty string, which
    // refuseSpace accepts as no space.
    if (!spaceId.isUndefined() && !spaceId.isNull() && !spaceId.isString())
        return invalid(QStringLiteral("The space id must be a string."));
    if (std::optional<HttpResponse> refused = refuseSpace(userId, spaceId.toString()))
        return *refused;

    Session s;
    s.id = newId();
    s.userId = userId;
    s.filename = filename.toString();
    s.size = *size;
    s.mimeType = mimeType.toString();
    s.checksum = checksum.toString().toLatin1();
    s.chunkSize = *chunkSize;
    // Rounds up. For a size of 10 and a chunk size of 4 this is 13 / 4 = 3 chunks, the last
    // holding 2 bytes. Both values were limited to MaxUploadBytes above, so the sum stays small.
    s.neededChunks = (*size + *chunkSize - 1) / *chunkSize;
    s.spaceId = spaceId.toString();
    s.expiresAt = QDateTime::currentDateTimeUtc().addSecs(SessionLifetimeSecs);

    // The file is created before the session is stored, so a failure here leaves no session
    // without a part file.
    QFile part(partPath(s.id));
    if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return HttpResponse::message(500, QStringLiteral("Could not create the upload session."));
    part.close();
    m_sessions.insert(s.id, s);

    // total_chunks is only what the client is told. An m_totalChunksOverride changes this number,
    // while receiveChunk and completeChunked keep to s.neededChunks.
    return HttpResponse::json(
        201, QJsonObject{
                 {QStringLiteral("message"), QStringLiteral("Chunked upload session created")},
                 {QStringLiteral("session"),
                  QJsonObject{
                      {QStringLiteral("id"), s.id},
                      {QStringLiteral("chunk_size"), s.chunkSize},
                      {QStringLiteral("total_chunks"), m_totalChunksOverride.value_or(s.neededChunks)},
                      {QStringLiteral("expires_at"), isoUtc(s.expiresAt)},
                  }},
             });
}

// Returns a pointer into m_sessions, valid only until that container changes. Null stands for
// unknown, expired or owned by another user, and the callers answer all three with the same 404.
UploadsApi::Session *UploadsApi::findSession(const QString &id, qint64 userId) {
    const auto it = m_sessions.find(id);
    if (it == m_sessions.end())
        return nullptr;
    // Expiry is noticed here, on lookup, and comes before the check of the owner. The file must go
    // first, since its path is built from the entry that erase destroys.
    if (it->expiresAt < QDateTime::currentDateTimeUtc()) {
        QFile::remove(partPath(it->id));
        m_sessions.erase(it);
        return nullptr;
    }
    // Someone else's session is reported exactly like a missing one, so ids cannot be probed.
    return it->userId == userId ? &*it : nullptr;
}

// Chunks may arrive in any order and may be repeated, because each is written at the position its
// index gives. Nothing is recorded in the session until the bytes have been written.
HttpResponse UploadsApi::receiveChunk(const RecordedRequest &request, const QString &sessionId,
                                      qint64 userId) {
    Session *s = findSession(sessionId, userId);
    if (!s)
        return sessionNotFound();

    const QByteArray boundary = MultipartParser::boundaryFromContentType(request.header("Content-Type"));
    if (boundary.isEmpty())
        return invalid(QStringLiteral("Invalid chunk index."));
    const MultipartResult form = MultipartParser::parse(request.body, boundary);
    if (!form.ok())
        return HttpResponse::message(400, QStringLiteral("Malformed multipart body: %1.").arg(form.error));

    const MultipartPart *indexPart = form.find("index");
    if (!indexPart || !isDecimal(indexPart->data))
        return invalid(QStringLiteral("Invalid chunk index."));
    const qint64 index = indexPart->data.toLongLong();
    // Indexes start at 0, so with 3 needed chunks the valid ones are 0, 1 and 2. This also bounds
    // the file offset computed below.
    if (index >= s->neededChunks)
        return invalid(QStringLiteral("Invalid chunk index."));

    const MultipartPart *chunk = form.find("chunk");
    if (!chunk || chunk->data.isEmpty())
        return invalid(QStringLiteral("The chunk field is required."));
    // Only the upper limit is checked here. A chunk that is too short, or a last one that is too
    // long, shows up in the size check of completeChunked.
    if (chunk->data.size() > s->chunkSize)
        return invalid(QStringLiteral("The chunk may not be greater than the session's chunk size."));

    // ReadWrite matters: WriteOnly alone would truncate the file and discard earlier chunks. With
    // a chunk size of 4, index 2 is written at offset 8 even if index 1 has yet to arrive and fill
    // the gap before it.
    QFile part(partPath(s->id));
    if (!part.open(QIODevice::ReadWrite) || !part.seek(index * s->chunkSize) ||
        part.write(chunk->data.data(), chunk->data.size()) != chunk->data.size())
        return HttpResponse::message(500, QStringLiteral("Could not store the chunk."));
    part.close();
    // Keyed by index, so sending a chunk again replaces its size instead of counting it twice;
    // "received" in the answer is thus the number of distinct chunks.
    s->received.insert(index, chunk->data.size());

    return HttpResponse::json(200, QJsonObject{
                                       {QStringLiteral("message"), QStringLiteral("Chunk received")},
                                       {QStringLiteral("index"), index},
                                       {QStringLiteral("received"), qint64(s->received.size())},
                                   });
}

// Checks completeness, then size, then checksum, so the file is hashed only after the cheaper
// tests pass. A refusal leaves the session and its file in place, and the client can send chunks
// again and retry until the session expires.
HttpResponse UploadsApi::completeChunked(const QString &sessionId, qint64 userId) {
    Session *s = findSession(sessionId, userId);
    if (!s)
        return sessionNotFound();

    QStringList missing;
    qint64 missingCount = 0;
    for (qint64 i = 0; i < s->neededChunks; ++i) {
        if (s->received.contains(i))
            continue;
        // Counts every gap but names only the first 50, which keeps the message short. With 53
        // missing, it lists 50 numbers and ends in " and 3 more".
        if (++missingCount <= 50)
            missing.append(QString::number(i));
    }
    if (missingCount > 0) {
        QString list = missing.join(QStringLiteral(", "));
        if (missingCount > missing.size())
            list += QStringLiteral(" and %1 more").arg(missingCount - missing.size());
        return invalid(QStringLiteral("Missing chunks: %1").arg(list));
    }

    // Chunks land at index * chunk_size, so a short chunk anywhere leaves the total short.
    qint64 total = 0;
    for (qint64 n : std::as_const(s->received))
        total += n;
    const QString part = partPath(s->id);
    // Two separate measures must agree with the announced size: the sum of the recorded chunks and
    // the length of the file on disk.
    if (total != s->size || QFileInfo(part).size() != s->size)
        return invalid(QStringLiteral("Size mismatch."));
    const std::optional<QByteArray> digest = sha256Hex(part);
    if (!digest)
        return HttpResponse::message(500, QStringLiteral("Could not read the upload."));
    if (*digest != s->checksum)
        return invalid(QStringLiteral("Checksum mismatch."));

    Upload upload;
    upload.id = newId();
    upload.userId = s->userId;
    upload.spaceId = s->spaceId;
    upload.filename = s->filename;
    upload.size = s->size;
    upload.mimeType = s->mimeType;
    upload.uploadedAt = QDateTime::currentDateTimeUtc();
    // The verified part file itself becomes the stored upload. The session is removed only after
    // the rename succeeds, so a failure here still leaves something to retry.
    if (!QFile::rename(part, uploadPath(upload.id)))
        return HttpResponse::message(500, QStringLiteral("Could not store the upload."));
    const QString finishedId = s->id; // s dangles once the session is removed
    m_sessions.remove(finishedId);
    return uploadCreated(upload, QStringLiteral("Upload successful"));
}

// Call this only once the file is at uploadPath(upload.id), because storedFilePath hands out that
// path as soon as the entry is in m_uploads.
HttpResponse UploadsApi::uploadCreated(const Upload &upload, const QString &message) {
    m_uploads.insert(upload.id, upload);
    // A failure here is logged and does not change the answer: the file is stored and recorded, so
    // the client still gets its 201.
    if (!m_documents.add({upload.id, upload.userId, upload.spaceId, upload.filename, upload.size,
                          upload.mimeType, upload.uploadedAt}))
        qWarning("devservice: an upload could not be listed in its space");
    return HttpResponse::json(201, QJsonObject{
                                       {QStringLiteral("message"), message},
                                       {QStringLiteral("upload"),
                                        QJsonObject{
                                            {QStringLiteral("id"), upload.id},
                                            {QStringLiteral("filename"), upload.filename},
                                            {QStringLiteral("size"), upload.size},
                                            {QStringLiteral("size_formatted"), formatSize(upload.size)},
                                            {QStringLiteral("mime_type"), upload.mimeType},
                                            {QStringLiteral("status"), QStringLiteral("pending")},
                                            {QStringLiteral("uploaded_at"), isoUtc(upload.uploadedAt)},
                                            {QStringLiteral("expires_at"), QJsonValue::Null},
                                        }},
                                   });
}

} // namespace devservice
