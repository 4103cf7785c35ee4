#pragma once

#include "platform/Error.h"

namespace dropvane {

// Why an upload failed; `description` is the message shown on the failed item.
class UploadError final : public Error {
public:
    enum class Kind {
        validationFailed,
        serverError,
        networkError,
        invalidFileType,
        invalidResponse,
        unauthorized,
        noInternet,
        timeout,
        fileTooLarge,
        fileReadError,
        fileChanged,
        stopped,
    };

    static UploadError validationFailed(QString message) {
        return UploadError(Kind::validationFailed, std::move(message));
    }
    static UploadError serverError(int statusCode) { return UploadError(Kind::serverError, {}, statusCode); }
    static UploadError networkError(QString description) {
        return UploadError(Kind::networkError, std::move(description));
    }
    static UploadError invalidFileType() { return UploadError(Kind::invalidFileType); }
    static UploadError invalidResponse() { return UploadError(Kind::invalidResponse); }
    static UploadError unauthorized() { return UploadError(Kind::unauthorized); }
    static UploadError noInternet() { return UploadError(Kind::noInternet); }
    static UploadError timeout() { return UploadError(Kind::timeout); }
    static UploadError fileTooLarge() { return UploadError(Kind::fileTooLarge); }
    static UploadError fileReadError() { return UploadError(Kind::fileReadError); }
    // The file's size or modification time moved while a direct upload sent it.
    static UploadError fileChanged() { return UploadError(Kind::fileChanged); }
    // The user stopped the upload.
    static UploadError stopped() { return UploadError(Kind::stopped); }

    Kind kind() const { return m_kind; }
    // The payload of validationFailed (the service's message) or networkError (the transport's description).
    QString payload() const { return m_payload; }
    // The payload of serverError.
    int statusCode() const { return m_statusCode; }

    QString description() const override;

    friend bool operator==(const UploadError &a, const UploadError &b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload && a.m_statusCode == b.m_statusCode;
    }

private:
    explicit UploadError(Kind kind, QString payload = {}, int statusCode = 0)
        : m_kind(kind)
        , m_payload(std::move(payload))
        , m_statusCode(statusCode) {}

    Kind m_kind;
    QString m_payload;
    int m_statusCode;
};

} // namespace dropvane
