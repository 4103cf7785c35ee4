#include "RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <utility>

namespace dropvane {

namespace RecentDocuments {

bool hasScheme(QStringView url, QStringView scheme) {
    return url.size() > scheme.size() && url.startsWith(scheme, Qt::CaseInsensitive) &&
           url.at(scheme.size()) == QLatin1Char(':');
}

namespace {

using Span = std::pair<qsizetype, qsizetype>;

// The spans of the bookmarks to cut, or none when the text is not well-formed.
std::optional<QList<Span>> bookmarkSpans(const QString &text, QStringView scheme) {
    QXmlStreamReader xml(text);
    QList<Span> spans;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (xml.hasError()) {
            return std::nullopt;
        }
        if (token == QXmlStreamReader::EndDocument) {
            return spans;
        }
        // A bookmark at any depth (XBEL allows folders); the "bookmark:…"
        // elements inside one are its metadata.
        if (token == QXmlStreamReader::StartElement && xml.qualifiedName() == QLatin1String("bookmark") &&
            hasScheme(xml.attributes().value(QLatin1String("href")), scheme)) {
            // The reader's offset runs ahead of a token's start, but no "<" can
            // stand inside a start tag: the last "<bookmark" before its end is its own.
            const qsizetype start = text.lastIndexOf(QLatin1String("<bookmark"), xml.characterOffset() - 1);
            xml.skipCurrentElement();
            const qsizetype end = xml.characterOffset();
            if (xml.hasError() || start < 0 || end > text.size() || text.at(end - 1) != QLatin1Char('>')) {
                return std::nullopt;
            }
            spans.append({start, end});
        }
    }
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// A bookmark alone on its lines goes with its indentation and line end, so
// the file reads as if it had never been there.
Span wholeLines(const QString &text, Span span) {
    qsizetype start = span.first;
    while (start > 0 && isBlank(text.at(start - 1))) {
        --start;
    }
    if (start > 0 && text.at(start - 1) != QLatin1Char('\n')) {
        return span;
    }
    qsizetype end = span.second;
    while (end < text.size() && isBlank(text.at(end))) {
        ++end;
    }
    if (end < text.size() && text.at(end) == QLatin1Char('\n')) {
        return {start, end + 1};
    }
    return end == text.size() ? Span{start, end} : span;
}

} // namespace

std::optional<QByteArray> withoutScheme(const QByteArray &xbel, QStringView scheme) {
    const QString text = QString::fromUtf8(xbel);
    // Bytes that are not UTF-8 would not come back as they were.
    if (text.toUtf8() != xbel) {
        return std::nullopt;
    }
    const std::optional<QList<Span>> spans = bookmarkSpans(text, scheme);
    if (!spans) {
        return std::nullopt;
    }
    if (spans->isEmpty()) {
        return xbel;
    }
    QString kept;
    kept.reserve(text.size());
    qsizetype from = 0;
    for (const Span &bookmark : *spans) {
        const Span cut = wholeLines(text, bookmark);
        kept.append(QStringView(text).mid(from, cut.first - from));
        from = cut.second;
    }
    kept.append(QStringView(text).mid(from));
    return kept.toUtf8();
}

bool linkHasScheme(const QByteArray &desktopEntry, QStringView scheme) {
    const QString text = QString::fromUtf8(desktopEntry);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        QStringView key = line.left(equals).trimmed();
        // KConfig marks keys with flags or a locale: URL[$e]=…
        if (const qsizetype bracket = key.indexOf(QLatin1Char('[')); bracket >= 0) {
            key = key.left(bracket);
        }
        if (key == QLatin1String("URL") && hasScheme(line.mid(equals + 1).trimmed(), scheme)) {
            return true;
        }
    }
    return false;
}

} // namespace RecentDocuments

QString describe(RecentListError error) {
    switch (error) {
    case RecentListError::unreadable:
        return QStringLiteral("the list of recent documents could not be read");
    case RecentListError::locked:
        return QStringLiteral("the list of recent documents is locked by another program");
    case RecentListError::notWritten:
        return QStringLiteral("the list of recent documents could not be written");
    }
    return {};
}

RecentDocumentList::~RecentDocumentList() = default;

XdgRecentDocumentList::XdgRecentDocumentList(QString dataHome)
    : m_dataHome(std::move(dataHome)) {}

QString XdgRecentDocumentList::defaultDataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

std::optional<RecentListError> XdgRecentDocumentList::forgetScheme(const QString &scheme) {
    const std::optional<RecentListError> bookmarks = forgetBookmarks(scheme);
    const std::optional<RecentListError> links = forgetLinks(scheme);
    return bookmarks ? bookmarks : links;
}

std::optional<RecentListError> XdgRecentDocumentList::forgetBookmarks(const QString &scheme) {
    const QString path = m_dataHome + QStringLiteral("/recently-used.xbel");
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    // KIO takes this lock while it rewrites the file; GLib writes it in one step.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(100)) {
        return RecentListError::locked;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return RecentListError::unreadable;
    }
    const QByteArray before = file.readAll();
    file.close();
    const std::optional<QByteArray> after = RecentDocuments::withoutScheme(before, scheme);
    if (!after || *after == before) {
        return std::nullopt;
    }
    QSaveFile replacement(path);
    if (!replacement.open(QIODevice::WriteOnly) || !replacement.setPermissions(file.permissions()) ||
        replacement.write(*after) != after->size() || !replacement.commit()) {
        return RecentListError::notWritten;
    }
    return std::nullopt;
}

std::optional<RecentListError> XdgRecentDocumentList::forgetLinks(const QString &scheme) {
    // Links are small; anything larger is none of KIO's.
    constexpr qint64 largestLink = 64 * 1024;
    const QDir folder(m_dataHome + QStringLiteral("/RecentDocuments"));
    std::optional<RecentListError> failure;
    const QFileInfoList entries =
        folder.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (entry.size() > largestLink) {
            continue;
        }
        QFile link(entry.filePath());
        if (!link.open(QIODevice::ReadOnly)) {
            failure = failure.value_or(RecentListError::unreadable);
            continue;
        }
        const bool isOurs = RecentDocuments::linkHasScheme(link.readAll(), scheme);
        link.close();
        if (isOurs && !link.remove()) {
            failure = failure.value_or(RecentListError::notWritten);
        }
    }
    return failure;
}

} // namespace dropvane
