/*
 * Answers the user, spaces and logout routes from an AccountsStore. A request passes three gates
 * in handle(): the path, then the method, then the bearer token. An unknown path therefore yields
 * nothing, so the caller can try elsewhere, and a wrong method gets 405 even without a token. Past
 * the gates the work is done for the user id that the token resolved to, never for an id taken
 * from the request. The store is held by reference and must outlive this object.
 */
#include "AccountsApi.h"

#include <QJsonArray>

namespace devservice {

namespace {

HttpResponse methodNotAllowed(const QByteArray &method, const QByteArray &allowed) {
    HttpResponse r = HttpResponse::message(
        405, QStringLiteral("The %1 method is not supported for this route. Supported methods: %2.")
                 .arg(QString::fromLatin1(method), QString::fromLatin1(allowed)));
    // HTTP requires a 405 answer to list the permitted methods in this header.
    r.headers.append(qMakePair(QByteArray("Allow"), allowed));
    return r;
}

// A missing, unknown or revoked token and a token whose user cannot be read all get this same
// answer, so a client cannot tell them apart.
HttpResponse unauthenticated() {
    return HttpResponse::message(401, QStringLiteral("Unauthenticated."));
}

} // namespace

std::optional<QByteArray> bearerToken(const RecordedRequest &request) {
    const QByteArray value = request.header("Authorization");
    constexpr QByteArrayView scheme = "Bearer ";
    // The scheme is matched without regard to case and counts 7 characters with its space. "bearer
    // abc" passes and leaves "abc", while a bare "Bearer " fails the size test.
    if (value.size() <= scheme.size() || qstrnicmp(value.constData(), scheme.data(), scheme.size()) != 0)
        return std::nullopt;
    const QByteArray token = value.mid(scheme.size()).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

AccountsApi::AccountsApi(AccountsStore &accounts)
    : m_accounts(accounts) {}

QJsonObject AccountsApi::spaceJson(const SpaceRecord &s) {
    // A space without a role or colour still carries both keys, with JSON null as the value.
    return QJsonObject{
        {QStringLiteral("id"), s.id},
        {QStringLiteral("name"), s.name},
        {QStringLiteral("type"), s.type},
        {QStringLiteral("role"), s.role ? QJsonValue(*s.role) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("can_upload"), s.canUpload},
        {QStringLiteral("colour"),
         s.colour ? QJsonValue(QJsonArray::fromStringList(*s.colour)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("active"), s.active},
    };
}

std::optional<HttpResponse> AccountsApi::handle(const RecordedRequest &request) {
    enum class Route { User, Spaces, Logout };
    const QByteArray path = request.path();
    Route route;
    if (path == "/api/v1/user")
        route = Route::User;
    else if (path == "/api/v1/spaces")
        route = Route::Spaces;
    else if (path == "/api/v1/logout")
        route = Route::Logout;
    else
        return std::nullopt;

    const QByteArray allowed = route == Route::Logout ? "POST" : "GET";
    // The comparison is exact and each route has one method, so HEAD on a GET route gets 405 too.
    if (request.method != allowed)
        return methodNotAllowed(request.method, allowed);

    const std::optional<QByteArray> token = bearerToken(request);
    const std::optional<qint64> userId = token ? m_accounts.userForToken(*token) : std::nullopt;
    if (!userId)
        return unauthenticated();

    switch (route) {
    case Route::User: {
        const std::optional<UserRecord> user = m_accounts.user(*userId);
        if (!user)
            return unauthenticated();
        return HttpResponse::json(
            200, QJsonObject{{QStringLiteral("user"), QJsonObject{
                                                          {QStringLiteral("id"), user->id},
                                                          {QStringLiteral("name"), user->name},
                                                          {QStringLiteral("email"), user->email},
                                                      }}});
    }
    case Route::Spaces: {
        QJsonArray spaces;
        for (const SpaceRecord &s : m_accounts.spaces(*userId))
            spaces.append(spaceJson(s));
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("spaces"), spaces}});
    }
    case Route::Logout:
        // userId is set only when there is a token, so the dereference is valid here. The next
        // request with this token gets 401.
        m_accounts.revokeToken(*token);
        return HttpResponse{204, {}, {}};
    }
    return std::nullopt;
}

} // namespace devservice
