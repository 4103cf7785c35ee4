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
        fileReplaced,
        stopped,
    };
    // Whether the service may have stored the upload though no answer said so:
    // its request went out whole, or nearly, and the connection was lost.
    // Such an upload is never sent again by itself, lest it be stored twice.
    enum class Delivery { notStored, mayBeStored };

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
    static UploadError noInternet(Delivery delivery = Delivery::notStored) {
        UploadError error(Kind::noInternet);
        error.m_delivery = delivery;
        return error;
    }
    static UploadError timeout() { return UploadError(Kind::timeout); }
    static UploadError fileTooLarge() { return UploadError(Kind::fileTooLarge); }
    static UploadError fileReadError() { return UploadError(Kind::fileReadError); }
    // The file's size or modification time moved while a direct upload sent it.
    static UploadError fileChanged() { return UploadError(Kind::fileChanged); }
    // What the path names now is not the file that was added (a link or
    // another file took its place), so it is not what the user chose.
    static UploadError fileReplaced() { return UploadError(Kind::fileReplaced); }
    // The user stopped the upload.
    static UploadError stopped() { return UploadError(Kind::stopped); }

    Kind kind() const { return m_kind; }
    // The payload of validationFailed (the service's message) or networkError (the transport's description).
    QString payload() const { return m_payload; }
    // The payload of serverError.
    int statusCode() const { return m_statusCode; }
    Delivery delivery() const { return m_delivery; }
    bool mayBeStored() const { return m_delivery == Delivery::mayBeStored; }

    QString description() const override;

    friend bool operator==(const UploadError &a, const UploadError &b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload && a.m_statusCode == b.m_statusCode &&
               a.m_delivery == b.m_delivery;
    }

private:
    explicit UploadError(Kind kind, QString payload = {}, int statusCode = 0)
        : m_kind(kind)
        , m_payload(std::move(payload))
        , m_statusCode(statusCode) {}

    Kind m_kind;
    QString m_payload;
    int m_statusCode;
    Delivery m_delivery = Delivery::notStored;
};

} // namespace dropvane
