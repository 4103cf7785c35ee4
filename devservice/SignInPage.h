#pragma once

#include "AccountsStore.h"
#include "HttpServer.h"

#include <QString>

#include <functional>

#include <optional>

namespace devservice {

// The browser sign-in at /auth/native: a developer picks (or creates) a user, and the browser is sent
// to the application's callback with a fresh token for that user. The one callback served is the
// application's own, exactly as it asks for it, so a token can never be sent to any other place nor
// be made to follow one a crafted link put there. Choices are taken only from this server's own page.
class SignInPage {
public:
    static constexpr char CallbackScheme[] = "dropvaneapp";
    static constexpr char Callback[] = "dropvaneapp://callback";

    // `port` tells the port the server listens on, which its own page's origin carries.
    SignInPage(AccountsStore &accounts, std::function<quint16()> port);

    // Nothing when the request is not for /auth/native.
    std::optional<HttpResponse> handle(const RecordedRequest &request);

    // Exactly "dropvaneapp://callback": no query of its own, no other host, path or letter case.
    static bool isAllowedCallback(const QString &callback);
    // The callback with name=value as its query; empty if the callback is not allowed.
    static QByteArray callbackWith(const QString &callback, const QString &name, const QString &value);
    // application/x-www-form-urlencoded: "+" is a space, names and values are percent-decoded.
    static QList<QPair<QString, QString>> parseForm(QByteArrayView encoded);

private:
    HttpResponse showPage(const RecordedRequest &request) const;
    HttpResponse submit(const RecordedRequest &request);
    HttpResponse page(int status, const QString &callback, const QString &error = {}) const;

    AccountsStore &m_accounts;
    std::function<quint16()> m_port;
};

} // namespace devservice
