// The application's own URLs as any local program may send them: the parse
// the callback intake does (QUrl in strict mode, the scheme as written, the
// query parser) and the header check of a token.
#include "service/AppConfig.h"
#include "session/AppUrlQuery.h"

#include <QString>
#include <QUrl>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // The query parser alone, on any text.
    const dropvane::AppUrlQuery raw = dropvane::AppUrlQuery::parse(text);
    for (const auto &item : raw.items()) {
        (void)raw.value(item.name);
    }
    // The whole intake of a callback URL.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !text.startsWith(QLatin1String("dropvaneapp:"))) {
        return 0;
    }
    const dropvane::AppUrlQuery query = dropvane::AppUrlQuery::parse(url.query(QUrl::FullyEncoded));
    if (const auto token = query.value(QStringLiteral("token"))) {
        (void)dropvane::AppConfig::isValidHeaderValue(*token);
    }
    (void)query.value(QStringLiteral("error"));
    (void)query.value(QStringLiteral("path"));
    return 0;
}
