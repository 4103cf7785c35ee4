#pragma once

#include "HttpServer.h"

#include <QString>

namespace devservice {

// Whether a browser request really addresses this machine: a loopback Host, and no Origin other
// than a loopback http one. The server only listens on 127.0.0.1, but a web page in the
// developer's browser can still reach it through a name that resolves to 127.0.0.1 (DNS
// rebinding) or by a cross-site form post; both show up in Host or Origin.
bool isFromThisMachine(const RecordedRequest &request);

// Whether a request that may change something comes from a page of this very server: no Origin,
// or one with the scheme "http", the host the request was addressed to and the port the server
// listens on. Other loopback servers are other sites, and their pages can post here too.
bool isFromOwnOrigin(const RecordedRequest &request, quint16 port);

// An HTML answer that runs no scripts, is not framed, not cached and sends no referrer.
HttpResponse htmlResponse(int status, const QString &body);

} // namespace devservice
