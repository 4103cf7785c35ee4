/*
 * Turns a GET request into an HTML page or the JSON release feed, using what the accounts and
 * documents stores return. handle() settles route, method and sender, a page builder gathers the
 * data into a Page, and render() wraps that in the shared layout. Page content is finished markup,
 * so outside values are escaped where they are inserted, while the title stays plain text until
 * render(). The user's e-mail address travels in the links, which is how the next request finds
 * the same user without a session.
 */
#include "WebPages.h"

#include "DemoAccount.h"
#include "PageSupport.h"
#include "SignInPage.h"
#include "UploadsApi.h"

#include <QJsonObject>

#include <algorithm>

namespace devservice {

namespace {

using QueryItems = QList<QPair<QString, QString>>;

// render() reads this through QLatin1String, so keep it to Latin-1 characters.
const char *const PageStyle =
    "body{font-family:sans-serif;max-width:48em;margin:2em auto;padding:0 1em;color:#222}"
    "nav{margin-bottom:1.5em}nav a{margin-right:1em}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{text-align:left;padding:.35em .6em;border-bottom:1px solid #ddd}"
    "td.size{text-align:right;white-space:nowrap}th.size{text-align:right}"
    ".muted{color:#666}";

// Replaces <, >, & and the double quote but leaves single quotes alone, so attributes built from
// it must be enclosed in double quotes.
QString escaped(const QString &text) {
    return text.toHtmlEscaped();
}

// A target ending in '?' is fine: the slice then starts at the end and gives an empty view.
QueryItems queryOf(const RecordedRequest &request) {
    const qsizetype q = request.target.indexOf('?');
    return q < 0 ? QueryItems() : SignInPage::parseForm(QByteArrayView(request.target).sliced(q + 1));
}

// The first item of that name wins. nullopt means the name is absent, which callers treat
// differently from an item with an empty value.
std::optional<QString> queryValue(const QueryItems &items, QLatin1StringView name) {
    for (const auto &item : items) {
        if (item.first == name)
            return item.second;
    }
    return std::nullopt;
}

// Encodes '/', '?' and '&' too, so a value stays within one path segment or query item. The result
// is pure ASCII, which makes the Latin-1 conversion lossless.
QString encoded(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString withEmail(const QString &path, const QString &email, bool hasQuery = false) {
    return path + (hasQuery ? u'&' : u'?') + QStringLiteral("email=") + encoded(email);
}

// Where each link of a page points, already escaped for an attribute.
QString spaceInboxHref(const QString &spaceId, const QString &email) {
    // The path already has a query, so the address is joined with '&', which escaping then turns
    // into &amp; for the attribute.
    return escaped(withEmail(QStringLiteral("/spaces/") + encoded(spaceId) + QStringLiteral("/open?to=inbox"),
                             email, true));
}

QString userLine(const UserRecord &user) {
    return QStringLiteral("<p class=\"muted\">%1 &lt;%2&gt;</p>")
        .arg(escaped(user.name), escaped(user.email));
}

QString countText(qsizetype n) {
    return n == 1 ? QStringLiteral("1 document") : QStringLiteral("%1 documents").arg(n);
}

} // namespace

// Both stores are held by reference and must outlive this object.
WebPages::WebPages(AccountsStore &accounts, DocumentsStore &documents, std::function<QUrl()> baseUrl)
    : m_accounts(accounts)
    , m_documents(documents)
    , m_baseUrl(std::move(baseUrl)) {}

// Converts to UTC first, so the fixed suffix is true for a time in another zone: 13:02:03 at
// +02:00 prints as 11:02:03 UTC. The inner quotes keep the suffix from being read as format
// letters.
QString WebPages::formatTime(const QDateTime &utc) {
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

// The route is checked before the method, so a POST to a foreign path yields nullopt and not a
// 405.
std::optional<HttpResponse> WebPages::handle(const RecordedRequest &request) const {
    const QByteArray path = request.path();
    std::optional<QString> spaceId;
    if (path.startsWith("/spaces/")) {
        const QList<QByteArray> parts = path.split('/'); // "", "spaces", id, "open"
        // Exactly four parts are required, so "/spaces/x/open/" with its trailing slash makes five
        // and is not matched.
        if (parts.size() != 4 || parts[2].isEmpty() || parts[3] != "open")
            return std::nullopt;
        // Decoded after the split, so that a slash inside an id cannot change the number of parts.
        spaceId = QUrl::fromPercentEncoding(parts[2]);
    } else if (path != "/inbox" && path != "/dashboard" && path != "/native-apps" &&
               path != "/releases/linux.json") {
        return std::nullopt;
    }

    if (request.method != "GET") {
        HttpResponse r = htmlResponse(405, QStringLiteral("<!DOCTYPE html><title>Method not allowed</title>"
                                                          "<p>Only GET is supported here.</p>"));
        // HTTP requires a 405 answer to name the supported methods in Allow.
        r.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET")));
        return r;
    }
    // The feed is public, as on the real service; the pages name a user's documents.
    if (path == "/releases/linux.json")
        return releaseFeed();
    // Has to stay ahead of the page builders, so that a refused request reads neither store. It
    // covers /native-apps as well.
    if (!isFromThisMachine(request))
        return htmlResponse(
            403, QStringLiteral("<!DOCTYPE html><title>Forbidden</title>"
                                "<p>This page only answers requests addressed to this machine.</p>"));
    if (spaceId)
        return render(spaceInbox(request, *spaceId));
    if (path == "/inbox")
        return render(inbox(request));
    if (path == "/dashboard")
        return render(dashboard(request));
    // Reached for /native-apps alone, because the path test above let nothing else through. A new
    // route needs both an entry in that test and its own branch before this line, or it would show
    // this page.
    return render(nativeApps());
}

HttpResponse WebPages::releaseFeed() const {
    if (m_releaseVersion.isEmpty())
        return HttpResponse::message(404, QStringLiteral("No release has been published."));
    // The page address is resolved per request against the current base URL. A relative reference
    // replaces what follows the base's last slash, so the base must end in one to keep its whole
    // path.
    return HttpResponse::json(
        200, QJsonObject{
                 {QStringLiteral("version"), m_releaseVersion},
                 {QStringLiteral("release_page"),
                  m_baseUrl().resolved(QUrl(QStringLiteral("native-apps"))).toString(QUrl::FullyEncoded)},
                 {QStringLiteral("notes"), QStringLiteral("Announced by the development service.")},
             });
}

// Tries the named user, then a sole user, then the demo user. *failure is written just when
// nullopt is returned, and its empty email keeps the navigation links free of a user.
std::optional<UserRecord> WebPages::chooseUser(const RecordedRequest &request, const QString &path,
                                               Page *failure) const {
    if (const std::optional<QString> email = queryValue(queryOf(request), QLatin1String("email"))) {
        // An unknown address ends in a 404 here and does not fall back to another user, whose
        // documents would otherwise appear under the wrong name.
        if (std::optional<UserRecord> user = m_accounts.userByEmail(*email))
            return user;
        *failure = {
            404,
            QStringLiteral("No such user"),
            QStringLiteral("<p>There is no user with the e-mail address %1.</p>").arg(escaped(*email)),
            {}};
        return std::nullopt;
    }
    const QList<UserRecord> users = m_accounts.users();
    if (users.size() == 1)
        return users.first();
    if (std::optional<UserRecord> demo = m_accounts.userByEmail(QLatin1String(DemoAccount::Email)))
        return demo;
    if (users.isEmpty()) {
        *failure = {404,
                    QStringLiteral("No users yet"),
                    QStringLiteral("<p>There are no users yet. Sign in from the Dropvane application "
                                   "to create one.</p>"),
                    {}};
        return std::nullopt;
    }
    // Each link leads back to the same path with an address added, so the next request takes the
    // first branch of this method.
    QString list = QStringLiteral("<p>Whose page? Choose a user:</p><ul>");
    for (const UserRecord &u : users) {
        list += QStringLiteral("<li><a href=\"%1\">%2 &lt;%3&gt;</a></li>")
                    .arg(escaped(withEmail(path, u.email)), escaped(u.name), escaped(u.email));
    }
    *failure = {404, QStringLiteral("Choose a user"), list + QStringLiteral("</ul>"), {}};
    return std::nullopt;
}

// Does no sorting: the "newest first" caption relies on the order of the list passed in. `spaces`
// is used for names only when withSpace is set.
QString WebPages::documentTable(const QList<DocumentRecord> &documents, bool withSpace,
                                const QList<SpaceRecord> &spaces) const {
    if (documents.isEmpty()) {
        return QStringLiteral("<p>No documents yet. Drop files on Dropvane's dock, or send them from the "
                              "file manager, and they arrive here.</p>");
    }
    QString table = QStringLiteral("<p class=\"muted\">%1, newest first</p><table><thead><tr><th>Name</th>"
                                   "<th class=\"size\">Size</th><th>Uploaded</th>")
                        .arg(countText(documents.size()));
    if (withSpace)
        table += QStringLiteral("<th>Space</th>");
    table += QStringLiteral("</tr></thead><tbody>");
    for (const DocumentRecord &d : documents) {
        // The attribute carries the time in ISO form with milliseconds for programs, the element's
        // text the readable form to the second. Both are in UTC.
        table += QStringLiteral(
                     "<tr><td>%1</td><td class=\"size\">%2</td><td><time datetime=\"%3\">%4</time></td>")
                     .arg(escaped(d.filename), escaped(UploadsApi::formatSize(d.size)),
                          escaped(d.uploadedAt.toUTC().toString(Qt::ISODateWithMs)),
                          escaped(formatTime(d.uploadedAt)));
        // Must follow the same condition as the header cell above, or the columns no longer line
        // up.
        if (withSpace) {
            const auto space = std::find_if(spaces.begin(), spaces.end(),
                                            [&](const SpaceRecord &s) { return s.id == d.spaceId; });
            // A space missing from the list is shown by its id. A document without a space has an
            // empty id and gets a dash.
            const QString name = space != spaces.end() ? space->name : d.spaceId;
            table +=
                QStringLiteral("<td>%1</td>").arg(name.isEmpty() ? QStringLiteral("\u2013") : escaped(name));
        }
        table += QStringLiteral("</tr>");
    }
    return table + QStringLiteral("</tbody></table>");
}

WebPages::Page WebPages::inbox(const RecordedRequest &request) const {
    Page failure;
    const std::optional<UserRecord> user = chooseUser(request, QStringLiteral("/inbox"), &failure);
    if (!user)
        return failure;
    const QList<SpaceRecord> spaces = m_accounts.spaces(user->id);
    // The spaces serve to turn the documents' space ids into names for the extra column.
    return {200, QStringLiteral("Inbox"),
            userLine(*user) + documentTable(m_documents.forUser(user->id), true, spaces), user->email};
}

WebPages::Page WebPages::spaceInbox(const RecordedRequest &request, const QString &spaceId) const {
    // Built up front because an unknown user and an unknown space share this answer.
    const Page unknown{404,
                       QStringLiteral("No such space"),
                       QStringLiteral("<p>There is no space with the id %1.</p>").arg(escaped(spaceId)),
                       {}};
    QList<UserRecord> candidates;
    if (const std::optional<QString> email = queryValue(queryOf(request), QLatin1String("email"))) {
        const std::optional<UserRecord> user = m_accounts.userByEmail(*email);
        if (!user)
            return unknown;
        candidates = {*user};
    } else {
        // With no address given, the users are searched in store order and the first one who has
        // the space is taken. If two users have a space with this id, the page shows the first
        // one's documents.
        candidates = m_accounts.users();
    }
    for (const UserRecord &owner : std::as_const(candidates)) {
        const QList<SpaceRecord> spaces = m_accounts.spaces(owner.id);
        const auto space =
            std::find_if(spaces.begin(), spaces.end(), [&](const SpaceRecord &s) { return s.id == spaceId; });
        if (space == spaces.end())
            continue;
        // The space column is left out, since the title already names the space.
        return {200, QStringLiteral("Inbox \u2013 ") + space->name,
                userLine(owner) + documentTable(m_documents.forSpace(owner.id, spaceId), false, spaces),
                owner.email};
    }
    return unknown;
}

WebPages::Page WebPages::dashboard(const RecordedRequest &request) const {
    Page failure;
    const std::optional<UserRecord> user = chooseUser(request, QStringLiteral("/dashboard"), &failure);
    if (!user)
        return failure;
    QString content = userLine(*user);
    const QList<SpaceRecord> spaces = m_accounts.spaces(user->id);
    if (spaces.isEmpty()) {
        content += QStringLiteral("<p>No spaces yet.</p>");
    } else {
        content += QStringLiteral("<table><thead><tr><th>Space</th><th>Kind</th><th>Uploads</th>"
                                  "<th class=\"size\">Documents</th></tr></thead><tbody>");
        for (const SpaceRecord &s : spaces) {
            // The role is optional: type "team" with role "editor" reads "team, editor", without a
            // role just "team".
            const QString kind = s.role ? s.type + QStringLiteral(", ") + *s.role : s.type;
            // spaceInboxHref() returns an escaped link, so escaping it again would turn &amp; into
            // &amp;amp; and break the address. The count fetches the space's document list for
            // each row.
            content += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td><td>%3</td><td>%4</td>"
                                      "<td class=\"size\">%5</td></tr>")
                           .arg(spaceInboxHref(s.id, user->email), escaped(s.name), escaped(kind),
                                s.canUpload ? QStringLiteral("allowed") : QStringLiteral("view only"),
                                QString::number(m_documents.forSpace(user->id, s.id).size()));
        }
        content += QStringLiteral("</tbody></table>");
    }
    content += QStringLiteral("<p><a href=\"%1\">All documents</a></p>")
                   .arg(escaped(withEmail(QStringLiteral("/inbox"), user->email)));
    return {200, QStringLiteral("Dashboard"), content, user->email};
}

WebPages::Page WebPages::nativeApps() const {
    QString content = QStringLiteral(
        "<p>Dropvane for Linux puts documents into your inbox with as little effort as possible. It "
        "lives in the system tray and as a slim tab on the edge of the screen. Start dragging a file "
        "anywhere and the tab opens into a drop area; what you drop there is uploaded to the space you "
        "chose. You can also pick files in a file dialog, or right-click them in the file manager "
        "(Nautilus) and choose \u201cAdd to Dropvane\u201d.</p>"
        "<p>You sign in through this website in your browser; Dropvane keeps its token in your "
        "desktop's keyring. Several accounts can be signed in at once.</p>"
        "<p>Dropvane checks this service's release feed about once a day and tells you when a newer "
        "version exists. It never downloads or installs anything by itself.</p>"
        "<p class=\"muted\">This is the development service: there is nothing to download here. Builds "
        "come from the source tree.</p>");
    // Same condition as in releaseFeed(), so the page links to the feed only when the feed has a
    // version to give.
    if (!m_releaseVersion.isEmpty()) {
        content += QStringLiteral("<p>Newest announced version: %1 (<a href=\"/releases/linux.json\">release "
                                  "feed</a>)</p>")
                       .arg(escaped(m_releaseVersion));
    }
    return {200, QStringLiteral("Dropvane for Linux"), content, {}};
}

// Inserts page.content as it stands, so builders must have escaped it. The title is escaped here
// and used twice.
HttpResponse WebPages::render(const Page &page) {
    const auto href = [&](const QString &path) {
        return escaped(page.email.isEmpty() ? path : withEmail(path, page.email));
    };
    // One arg() call fills the markers in a single pass, so a file name containing "%1" stays as
    // it is. Chained calls would replace markers inside inserted values.
    const QString body =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>%1 \u2013 Dropvane (devservice)</title><style>%2</style></head><body>"
                       "<nav><a href=\"%3\">Dashboard</a><a href=\"%4\">Inbox</a>"
                       "<a href=\"/native-apps\">Desktop app</a></nav><h1>%1</h1>%5</body></html>\n")
            .arg(escaped(page.title), QLatin1String(PageStyle), href(QStringLiteral("/dashboard")),
                 href(QStringLiteral("/inbox")), page.content);
    return htmlResponse(page.status, body);
}

} // namespace devservice
