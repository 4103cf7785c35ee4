/*
 * Turns text into printable ASCII, masking the token first, because one with non-ASCII characters
 * would no longer match after the replacement.
 */
#include "BenchSupport.h"

namespace dropvane::bench {

QByteArray printable(const QString &message, const QString &token) {
    QString masked = message;
    if (!token.isEmpty()) {
        masked.replace(token, QStringLiteral("<token>"));
    }
    QByteArray out;
    for (const QChar c : std::as_const(masked)) {
        out += (c.unicode() >= 0x20 && c.unicode() < 0x7f) ? char(c.unicode()) : '?';
    }
    return out;
}

} // namespace dropvane::bench
