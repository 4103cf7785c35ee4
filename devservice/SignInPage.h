#pragma once

#include "AccountsStore.h"
#include "HttpServer.h"

#include <QString>

#include <optional>

namespace devservice {

// The browser sign-in at /auth/native: a developer picks (or creates) a user, and the browser is sent
// to the application's callback with a fresh token for that user. Only callbacks of the
// application's own scheme are served, so a token can never be sent to any other place.
class SignInPage {
public:
    static constexpr char CallbackScheme[] = "dropvaneapp";

    explicit SignInPage(AccountsStore &accounts);

    // Nothing when the request is not for /auth/native.
    std::optional<HttpResponse> handle(const RecordedRequest &request);

    // The scheme exactly as written, in lower case: QUrl would lower-case "DropvaneApp:" silently.
    static bool isAllowedCallback(const QString &callback);
    // The callback with name=value added to its query; empty if the callback is not allowed.
    static QByteArray callbackWith(const QString &callback, const QString &name, const QString &value);
    // application/x-www-form-urlencoded: "+" is a space, names and values are percent-decoded.
    static QList<QPair<QString, QString>> parseForm(QByteArrayView encoded);

private:
    HttpResponse showPage(const RecordedRequest &request) const;
    HttpResponse submit(const RecordedRequest &request);
    HttpResponse page(int status, const QString &callback, const QString &error = {}) const;

    AccountsStore &m_accounts;
};

} // namespace devservice
