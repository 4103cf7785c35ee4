#pragma once

#include "AccountsStore.h"
#include "DocumentsStore.h"
#include "HttpServer.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace devservice {

// The web pages the application opens in the browser, and the release feed:
//   /inbox                  the user's documents in every space, newest first
//   /spaces/<id>/open       the documents of one space, newest first
//   /dashboard              the user's spaces, each linking to its inbox
//   /native-apps            what the desktop application is
//   /releases/linux.json    {"version", "release_page", "notes"} of the newest release
// Browser pages carry no token: the user is named by the "email" query item, as the application's
// links do, or else is the only user, or else the demo user.
class WebPages {
public:
    // `baseUrl` answers the service's own address once it listens.
    WebPages(AccountsStore &accounts, DocumentsStore &documents, std::function<QUrl()> baseUrl);

    // Nothing when the request is not for one of these pages.
    std::optional<HttpResponse> handle(const RecordedRequest &request) const;

    // The version the feed announces; empty: no release is published and the feed answers 404.
    void setReleaseVersion(const QString &version) { m_releaseVersion = version; }
    QString releaseVersion() const { return m_releaseVersion; }

    static QString formatTime(const QDateTime &utc); // "2026-12-16 11:02:03 UTC"

private:
    struct Page {
        int status = 200;
        QString title;
        QString content; // markup; every outside value in it escaped
        QString email;   // whose page, kept in the navigation links; empty: none
    };

    HttpResponse releaseFeed() const;
    Page inbox(const RecordedRequest &request) const;
    Page spaceInbox(const RecordedRequest &request, const QString &spaceId) const;
    Page dashboard(const RecordedRequest &request) const;
    Page nativeApps() const;

    // The user a page is for, or the page that says why there is none.
    std::optional<UserRecord> chooseUser(const RecordedRequest &request, const QString &path,
                                         Page *failure) const;
    QString documentTable(const QList<DocumentRecord> &documents, bool withSpace,
                          const QList<SpaceRecord> &spaces) const;
    static HttpResponse render(const Page &page);

    AccountsStore &m_accounts;
    DocumentsStore &m_documents;
    std::function<QUrl()> m_baseUrl;
    QString m_releaseVersion;
};

} // namespace devservice
