/*
 * Turns the raw text of a URL query into an ordered list of decoded items and answers lookups on
 * it. Splitting comes before decoding, so an encoded "%26" or "%3D" inside a value does not act as
 * a separator.
 */
#include "AppUrlQuery.h"

#include <QByteArray>
#include <QSet>

namespace dropvane {

namespace {
QString percentDecoded(QStringView text) {
    // QByteArray::fromPercentEncoding leaves "+" alone and keeps malformed
    // escapes such as "%zz" as they are.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}
} // namespace

AppUrlQuery AppUrlQuery::parse(const QString &query) {
    AppUrlQuery result;
    if (query.isEmpty()) {
        return result;
    }
    for (QStringView item : QStringView(query).split(QLatin1Char('&'))) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) {
            result.m_items.append({percentDecoded(item), std::nullopt});
        } else {
            // "a=b=c" gives the name "a" and the value "b=c"; "a=" gives an empty value, which is
            // not the same as none.
            result.m_items.append({percentDecoded(item.left(eq)), percentDecoded(item.mid(eq + 1))});
        }
    }
    return result;
}

std::optional<QString> AppUrlQuery::value(const QString &name) const {
    for (const Item &item : m_items) {
        if (item.name == name) {
            return item.value;
        }
    }
    return std::nullopt;
}

// Names are compared after decoding, so "a=1&%61=2" counts as a repeat.
bool AppUrlQuery::hasRepeatedName() const {
    QSet<QString> names;
    for (const Item &item : m_items) {
        if (names.contains(item.name)) {
            return true;
        }
        names.insert(item.name);
    }
    return false;
}

} // namespace dropvane
