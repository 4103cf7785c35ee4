#pragma once

#include "AccountsStore.h"
#include "HttpServer.h"

#include <optional>

namespace devservice {

// The token from "Authorization: Bearer <token>"; nothing if the header is absent or of another scheme.
std::optional<QByteArray> bearerToken(const RecordedRequest &request);

// The account endpoints under /api/v1: the signed-in user, their spaces, and logout.
class AccountsApi {
public:
    explicit AccountsApi(AccountsStore &accounts);

    // Nothing when the request is not for one of these endpoints.
    std::optional<HttpResponse> handle(const RecordedRequest &request);

    static QJsonObject spaceJson(const SpaceRecord &space);

private:
    AccountsStore &m_accounts;
};

} // namespace devservice
