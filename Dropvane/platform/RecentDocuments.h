#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace dropvane {

// The desktop's lists of recently opened documents. Openers such as KDE's
// kde-open5 (KIO) record every URL they hand to an application there, our
// sign-in callbacks and their tokens included, in files other programs read.
namespace RecentDocuments {

// True when `url` is written with `scheme` (schemes compare without case).
bool hasScheme(QStringView url, QStringView scheme);

// The bookmark file (XBEL, as in $XDG_DATA_HOME/recently-used.xbel) without
// its bookmarks of URLs of `scheme`; every other byte stays as it was. None
// when the file is not well-formed UTF-8 XML, which is then best left alone.
std::optional<QByteArray> withoutScheme(const QByteArray &xbel, QStringView scheme);

// True when KDE's recent-document link (a desktop entry of type Link in
// $XDG_DATA_HOME/RecentDocuments) points to a URL of `scheme`.
bool linkHasScheme(const QByteArray &desktopEntry, QStringView scheme);

} // namespace RecentDocuments

enum class RecentListError { unreadable, locked, notWritten };

// The text of a failure, for one line on standard error.
QString describe(RecentListError error);

class RecentDocumentList {
public:
    virtual ~RecentDocumentList();
    // Removes every record of a URL of `scheme`; the first failure, if any.
    virtual std::optional<RecentListError> forgetScheme(const QString &scheme) = 0;
};

// The freedesktop bookmark file that GLib, GTK and KIO share, and KIO's own
// links beside it, under a data folder ($XDG_DATA_HOME unless told).
class XdgRecentDocumentList final : public RecentDocumentList {
public:
    explicit XdgRecentDocumentList(QString dataHome = defaultDataHome());
    std::optional<RecentListError> forgetScheme(const QString &scheme) override;

    static QString defaultDataHome();

private:
    std::optional<RecentListError> forgetBookmarks(const QString &scheme);
    std::optional<RecentListError> forgetLinks(const QString &scheme);

    QString m_dataHome;
};

} // namespace dropvane
