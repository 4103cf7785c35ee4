// The devservice's web pages and release feed: what the application opens in the browser.
#include "DemoAccount.h"
#include "DevService.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using devservice::DevService;
using devservice::SpaceRecord;

namespace {

// Upper limit for one reply, in milliseconds. finish() turns a longer wait into an empty Reply
// with status 0, so a service that hangs fails the status check and does not block the run.
constexpr int ReplyTimeoutMs = 30000;

// What a test sees of an HTTP answer. finish() fills it by position, so the order of the fields
// matters. A default one, with status 0, stands for no answer and matches no HTTP status. json()
// gives an empty object for a body that isn't a JSON object, so look-ups in it then yield empty
// strings.
struct Reply {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// Builds a personal, active space for addSpace(). The role keeps its default; a test that needs a
// shared space or a role changes the record before adding it.
SpaceRecord space(const QString &id, const QString &name, bool canUpload = true) {
    SpaceRecord s;
    s.id = id;
    s.name = name;
    s.type = QStringLiteral("personal");
    s.canUpload = canUpload;
    s.active = true;
    return s;
}

// Where each of `names` first appears in `body`; -1 for a missing one.
QList<qsizetype> positions(const QByteArray &body, const QList<QByteArray> &names) {
    // Tests compare the result as a rising chain that starts with at[0] > 0, which catches missing
    // names as well as a wrong order: {-1, 40} fails the first check, and {10, -1} fails 10 < -1.
    QList<qsizetype> at;
    for (const QByteArray &name : names)
        at.append(body.indexOf(name));
    return at;
}

} // namespace

// Each test gets its own service on an empty folder. It creates users and spaces directly through
// accounts(), uploads documents over HTTP with a bearer token, then fetches the pages without one
// and searches the HTML. get() and post() both end in finish(), which waits for the answer, so a
// test reads as a plain sequence and uploads happen strictly one after the other. The "newest
// first" checks rely on that.
class DevServicePagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the folder it stores into and before the manager that talks to it, so
    // destruction, in reverse order, is the same as in cleanup().
    std::unique_ptr<DevService> m_service;
    std::unique_ptr<QNetworkAccessManager> m_nam;

    // Waits for the reply in a local event loop, which the network access manager needs to make
    // progress, and takes ownership of it. HTTP errors such as 404 come back as ordinary replies
    // with their body; a request that got no HTTP answer has status 0, because the missing
    // attribute converts to 0.
    Reply finish(QNetworkReply *reply) {
        // Deletes the reply on either return path. It is declared before the spy, so the spy goes
        // first.
        const std::unique_ptr<QNetworkReply> owner(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // isFinished() is asked first because wait() reports only a signal that arrives while it
        // waits; for a reply that was already done it would run the full 30 seconds and fail.
        if (!reply->isFinished() && !finished.wait(ReplyTimeoutMs)) {
            reply->abort();
            return {};
        }
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                reply->rawHeader("Content-Type")};
    }

    QNetworkRequest request(const QString &pathAndQuery, const QByteArray &token = {}) const {
        // Plain concatenation: the base URL ends in a slash, so paths are given without a leading
        // one, and the caller percent-encodes them. A plus sign in an address has to be written
        // %2B here, since a bare "+" in a query may be read as a space.
        QNetworkRequest req(QUrl(m_service->baseUrl().toString() + pathAndQuery));
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token);
        // A redirect is handed back with its own 3xx status and is not followed, so a 200 comes
        // from the very path that was asked for.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return req;
    }

    // Sends no token: the pages are opened by a browser, which has none, and name their user in
    // the query.
    Reply get(const QString &pathAndQuery) { return finish(m_nam->get(request(pathAndQuery))); }

    // An empty token leaves the Authorization header out altogether, which the tests of refused
    // methods use.
    Reply post(const QString &path, const QByteArray &token, const QByteArray &body,
               const QByteArray &contentType) {
        QNetworkRequest req = request(path, token);
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return finish(m_nam->post(req, body));
    }

    // The way the application sends a file of up to 20 MiB (a '"' in the name as %22); a null
    // space id sends none, as the application does when no space is chosen.
    bool uploadDirect(const QByteArray &token, const QString &spaceId, const QString &name,
                      const QByteArray &data) {
        // The boundary must not occur in the data, or the part would end early; the short test
        // contents never hold it.
        const QByteArray b = "b0undary";
        QByteArray encodedName = name.toUtf8();
        // A bare quote would end the filename="..." parameter. The name <script>&"x".pdf travels
        // as <script>&%22x%22.pdf, and the inbox test expects the quotes back, as &quot;, in the
        // page.
        encodedName.replace('"', "%22");
        // Asks for null, not for empty: an empty but non-null id would still send a space_id
        // field, only without a value.
        const QByteArray spacePart =
            spaceId.isNull() ? QByteArray()
                             : "--" + b + "\r\nContent-Disposition: form-data; name=\"space_id\"\r\n\r\n" +
                                   spaceId.toUtf8() + "\r\n";
        const QByteArray body =
            spacePart + "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            encodedName + "\"\r\nContent-Type: application/pdf\r\n\r\n" + data + "\r\n--" + b + "--\r\n";
        return post(QStringLiteral("api/v1/uploads"), token, body, "multipart/form-data; boundary=" + b)
                   .status == 201;
    }

    // The chunked protocol in one piece.
    bool uploadChunked(const QByteArray &token, const QString &spaceId, const QString &name,
                       const QByteArray &data) {
        // The chunk size equals the file size, so 2048 bytes make exactly one chunk, index 0. The
        // checksum is the SHA-256 of the whole file in hexadecimal.
        QJsonObject init{
            {QStringLiteral("filename"), name},
            {QStringLiteral("size"), data.size()},
            {QStringLiteral("mime_type"), QStringLiteral("application/pdf")},
            {QStringLiteral("checksum"),
             QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("chunk_size"), data.size()},
        };
        // As in uploadDirect(), a null id leaves the key out; it is not sent as an empty string.
        if (!spaceId.isNull())
            init.insert(QStringLiteral("space_id"), spaceId);
        const Reply started = post(QStringLiteral("api/v1/uploads/chunked/init"), token,
                                   QJsonDocument(init).toJson(), "application/json");
        // Each look-up on a missing key gives an empty value, so any malformed answer ends as an
        // empty id, which the next check refuses before the id becomes part of a path.
        const QString id = started.json().value("session").toObject().value("id").toString();
        if (started.status != 201 || id.isEmpty())
            return false;
        const QByteArray b = "c0undary";
        const QByteArray chunk =
            "--" + b + "\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n0\r\n--" + b +
            "\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"chunk_0\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
            data + "\r\n--" + b + "--\r\n";
        // An accepted chunk is answered with 200, while init and complete, which create something,
        // answer 201.
        if (post("api/v1/uploads/chunked/" + id + "/chunk", token, chunk,
                 "multipart/form-data; boundary=" + b)
                .status != 200)
            return false;
        // Must come last, once the chunk has been accepted. It has no body, and its status decides
        // the result of the whole upload.
        return post("api/v1/uploads/chunked/" + id + "/complete", token, {}, {}).status == 201;
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so no user or document carries over. The
    // folder comes first because the service is given its path; a failed check here makes Qt Test
    // skip the test function.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_service = std::make_unique<DevService>(m_dir->path());
        QVERIFY(m_service->listen());
        m_nam = std::make_unique<QNetworkAccessManager>();
    }

    // Runs after a failed test too. The manager goes before the service it has connections to, and
    // the service before the folder that holds its data.
    void cleanup() {
        m_nam.reset();
        m_service.reset();
        m_dir.reset();
    }

    // Mixes direct and chunked uploads in one space, with a document of another space in between,
    // so the page has to merge both ways of uploading and still filter by space.
    void spaceInboxListsItsDocumentsNewestFirstEscaped() {
        auto &accounts = m_service->accounts();
        const auto dana =
            accounts.createUser(QStringLiteral("Dana"), QStringLiteral("dana+docs@example.org"));
        QVERIFY(dana);
        QVERIFY(accounts.addSpace(*dana, space("sp-home", "Household & <Co>")));
        QVERIFY(accounts.addSpace(*dana, space("sp-work", "Work")));
        const QByteArray token = accounts.issueToken(*dana);

        QVERIFY(uploadDirect(token, "sp-home", "first.pdf", "%PDF-1"));
        QVERIFY(uploadDirect(token, "sp-work", "elsewhere.pdf", "%PDF-2"));
        QVERIFY(uploadChunked(token, "sp-home", "second-chunked.pdf", QByteArray(2048, 'x')));
        QVERIFY(uploadDirect(token, "sp-home", "<script>&\"x\".pdf", "%PDF-3"));

        // The link of the queue's notification, as AppConfig::inboxURL builds it.
        const Reply page = get("spaces/sp-home/open?to=inbox&email=dana%2Bdocs%40example.org");
        QCOMPARE(page.status, 200);
        QCOMPARE(page.contentType, QByteArray("text/html; charset=utf-8"));
        // The last upload and therefore the first row expected. The name has every character that
        // HTML needs escaped in text or in a double-quoted attribute.
        const QByteArray hostile = "&lt;script&gt;&amp;&quot;x&quot;.pdf";
        QVERIFY2(!page.body.contains("<script>"), page.body.constData());
        QVERIFY(page.body.contains("Inbox \xe2\x80\x93 Household &amp; &lt;Co&gt;"));
        QVERIFY(page.body.contains("3 documents, newest first"));
        const QList<qsizetype> at = positions(page.body, {hostile, "second-chunked.pdf", "first.pdf"});
        QVERIFY2(at[0] > 0 && at[0] < at[1] && at[1] < at[2], page.body.constData());
        QVERIFY(!page.body.contains("elsewhere.pdf"));
        // 2048 bytes are shown as 2 KB, so the unit is 1024 bytes; the six characters of "%PDF-3"
        // stay below it and are shown in bytes.
        QVERIFY(page.body.contains("<td class=\"size\">2 KB</td>"));
        QVERIFY(page.body.contains("<td class=\"size\">6 B</td>"));
        // The attribute holds the moment in ISO form with milliseconds and Z, the visible text
        // only whole seconds and "UTC". Counting three matches proves one well-formed time for
        // each row.
        static const QRegularExpression time(
            QStringLiteral("<time datetime=\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\">"
                           "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC</time>"));
        QCOMPARE(QString::fromUtf8(page.body).count(time), 3);

        // Without the e-mail address (the only user), and without "to".
        QCOMPARE(get("spaces/sp-home/open").body, page.body);

        const Reply work = get("spaces/sp-work/open?to=inbox");
        QCOMPARE(work.status, 200);
        // The heading uses the singular for one document, unlike the "3 documents" above.
        QVERIFY(work.body.contains("1 document, newest first"));
        QVERIFY(work.body.contains("elsewhere.pdf"));
        QVERIFY(!work.body.contains("first.pdf"));
    }

    void inboxListsEveryDocumentOfTheUser() {
        auto &accounts = m_service->accounts();
        const auto dana = accounts.createUser(QStringLiteral("Dana"), QStringLiteral("dana@example.org"));
        const auto eli = accounts.createUser(QStringLiteral("Eli"), QStringLiteral("eli@example.org"));
        QVERIFY(dana && eli);
        QVERIFY(accounts.addSpace(*dana, space("sp-home", "Household")));
        QVERIFY(accounts.addSpace(*dana, space("sp-work", "Work")));
        QVERIFY(accounts.addSpace(*eli, space("sp-eli", "Eli's")));
        const QByteArray danaToken = accounts.issueToken(*dana);
        QVERIFY(uploadDirect(danaToken, "sp-home", "lease.pdf", "1"));
        QVERIFY(uploadDirect(danaToken, "sp-work", "contract.pdf", "2"));
        QVERIFY(uploadDirect(accounts.issueToken(*eli), "sp-eli", "eli.pdf", "3"));

        const Reply inbox = get("inbox?email=dana%40example.org");
        QCOMPARE(inbox.status, 200);
        QVERIFY(inbox.body.contains("2 documents, newest first"));
        // File names alternate with space cells, so the rising order shows more than the sorting:
        // each document's row is followed by its own space before the next document starts.
        const QList<qsizetype> at =
            positions(inbox.body, {"contract.pdf", "<td>Work</td>", "lease.pdf", "<td>Household</td>"});
        QVERIFY2(at[0] > 0 && at[0] < at[1] && at[1] < at[2] && at[2] < at[3], inbox.body.constData());
        QVERIFY(!inbox.body.contains("eli.pdf"));
        QVERIFY(get("inbox?email=eli%40example.org").body.contains("eli.pdf"));
    }

    // An upload that names no space goes to the user's inbox: the service
    // stores it, and the inbox lists it without a space, after a restart too.
    void uploadsWithoutASpaceAreListedInTheInbox() {
        auto &accounts = m_service->accounts();
        const auto dana = accounts.createUser(QStringLiteral("Dana"), QStringLiteral("dana@example.org"));
        QVERIFY(dana);
        QVERIFY(accounts.addSpace(*dana, space("sp-home", "Household")));
        const QByteArray token = accounts.issueToken(*dana);
        // A null QString makes both upload helpers leave the space out, so the direct and the
        // chunked way are each covered.
        QVERIFY(uploadDirect(token, QString(), "loose.pdf", "1"));
        QVERIFY(uploadChunked(token, QString(), "large.pdf", "22"));
        QVERIFY(uploadDirect(token, "sp-home", "lease.pdf", "333"));

        const QList<devservice::DocumentRecord> all = m_service->documents().forUser(*dana);
        QCOMPARE(all.size(), 3);
        // The second of three uploads sits in the middle whichever way the list runs, so this
        // check does not depend on the store's order; the page's order is checked further down.
        QCOMPARE(all.at(1).filename, QStringLiteral("large.pdf"));
        // Qt treats null and empty strings as equal, so this accepts either form of "no space".
        QCOMPARE(all.at(1).spaceId, QString());
        const Reply inbox = get("inbox?email=dana%40example.org");
        QCOMPARE(inbox.status, 200);
        QVERIFY2(inbox.body.contains("3 documents, newest first"), inbox.body.constData());
        const QList<qsizetype> at = positions(inbox.body, {"lease.pdf", "large.pdf", "loose.pdf"});
        QVERIFY2(at[0] > 0 && at[0] < at[1] && at[1] < at[2], inbox.body.constData());
        // Each row's last cell names its space, a dash for none.
        const auto spaceCell = [&](qsizetype from) {
            // From the file name, looks for the end of its row and then back for the last "<td>".
            // Cells with a class attribute, such as the size, don't match that text. The slice
            // stops before "</tr>", so the comparison covers the complete cell.
            const qsizetype end = inbox.body.indexOf("</tr>", from);
            const qsizetype start = inbox.body.lastIndexOf("<td>", end);
            return inbox.body.mid(start, end - start);
        };
        QCOMPARE(spaceCell(at[0]), QByteArray("<td>Household</td>"));
        QCOMPARE(spaceCell(at[1]), QByteArray("<td>\u2013</td>"));
        QCOMPARE(spaceCell(at[2]), QByteArray("<td>\u2013</td>"));
        // A space's own inbox keeps to its space.
        const Reply home = get("spaces/sp-home/open?to=inbox");
        QVERIFY(home.body.contains("lease.pdf"));
        QVERIFY(!home.body.contains("loose.pdf"));

        // The old service has to be gone before a second one opens the same folder; assigning the
        // new one directly would construct it first and destroy the old one afterwards. The
        // accounts reference belongs to the old service and must not be used from here on. Later
        // requests ask the new service for its base URL.
        m_service.reset();
        m_service = std::make_unique<DevService>(m_dir->path());
        QVERIFY(m_service->listen());
        QVERIFY(get("inbox?email=dana%40example.org").body.contains("loose.pdf"));
    }

    // Every row expects 404 in the same setting: Dana has no space, and Eli owns sp-eli. Each row
    // runs against a fresh service.
    void unknownSpacesAndUsersAreNotFound_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("unknown space") << "spaces/nope/open?to=inbox";
        QTest::newRow("unknown space of a known user")
            << "spaces/nope/open?to=inbox&email=dana%40example.org";
        // The space exists, but the user named in the query doesn't have it; the answer is the
        // same 404 as for a space that doesn't exist.
        QTest::newRow("another user's space") << "spaces/sp-eli/open?to=inbox&email=dana%40example.org";
        QTest::newRow("unknown user's inbox") << "inbox?email=nobody%40example.org";
        QTest::newRow("unknown user's dashboard") << "dashboard?email=nobody%40example.org";
        QTest::newRow("unknown user, known space")
            << "spaces/sp-eli/open?to=inbox&email=nobody%40example.org";
        // With a single user this path would show that user's inbox; with two, neither of them the
        // demo account, the service doesn't pick one.
        QTest::newRow("two users, none named") << "inbox";
    }
    void unknownSpacesAndUsersAreNotFound() {
        QFETCH(QString, path);
        auto &accounts = m_service->accounts();
        const auto dana = accounts.createUser(QStringLiteral("Dana"), QStringLiteral("dana@example.org"));
        const auto eli = accounts.createUser(QStringLiteral("Eli"), QStringLiteral("eli@example.org"));
        QVERIFY(dana && eli);
        QVERIFY(accounts.addSpace(*eli, space("sp-eli", "Eli's")));
        QCOMPARE(get(path).status, 404);
    }

    void hostileSpaceIdAndUnknownNamesAreEscaped() {
        // Decodes to the id <b>x</b>. The encoded slash %2F stays part of the id and doesn't split
        // the path, since the page shows the id whole. No user is needed: the 404 page itself
        // repeats what was asked for.
        const Reply page = get("spaces/%3Cb%3Ex%3C%2Fb%3E/open?to=inbox");
        QCOMPARE(page.status, 404);
        QVERIFY(page.body.contains("&lt;b&gt;x&lt;/b&gt;"));
        QVERIFY(!page.body.contains("<b>x"));
        const Reply user = get("inbox?email=%3Cimg%20src%3Dx%3E");
        QCOMPARE(user.status, 404);
        QVERIFY(user.body.contains("&lt;img src=x&gt;"));
        QVERIFY(!user.body.contains("<img"));
    }

    // Walks through the choices in turn: no user gives 404, a single user is taken, two users give
    // 404 with links to choose from, and the demo account is taken as soon as it exists. Each step
    // adds a user to the ones before, so the order matters.
    void whenNoUserIsNamed() {
        auto &accounts = m_service->accounts();
        QCOMPARE(get("dashboard").status, 404); // no users at all
        const auto dana = accounts.createUser(QStringLiteral("Dana"), QStringLiteral("dana@example.org"));
        QVERIFY(dana);
        QVERIFY(get("dashboard").body.contains("Dana &lt;dana@example.org&gt;")); // the only user

        QVERIFY(accounts.createUser(QStringLiteral("Eli <3"), QStringLiteral("eli@example.org")));
        const Reply choose = get("dashboard");
        QCOMPARE(choose.status, 404);
        // The link keeps the page that was asked for and adds the address percent-encoded. In the
        // text the first &lt; belongs to the name "Eli <3", the second opens the address.
        QVERIFY(choose.body.contains("<a href=\"/dashboard?email=eli%40example.org\">Eli &lt;3 &lt;"));

        // Now there are three users, and the page without a name goes to the demo account.
        QVERIFY(devservice::seedDemoAccount(accounts));
        const Reply demo = get("dashboard");
        QCOMPARE(demo.status, 200);
        QVERIFY(demo.body.contains("Demo User &lt;demo@dropvane.test&gt;"));
        // A named user takes precedence over the demo account, and the case of the address doesn't
        // matter.
        QVERIFY(get("dashboard?email=DANA%40example.org").body.contains("Dana &lt;dana@example.org&gt;"));
    }

    void dashboardLinksEachSpaceInbox() {
        auto &accounts = m_service->accounts();
        const auto dana = accounts.createUser(QStringLiteral("Dana"), QStringLiteral("dana+x@example.org"));
        QVERIFY(dana);
        // The id needs URL encoding and the name needs HTML escaping, so mixing up the two shows
        // in the link.
        QVERIFY(accounts.addSpace(*dana, space("sp a&b", "<i>Home</i>")));
        // Without upload permission, and with a type and role of its own, to reach the other
        // wording of both columns.
        SpaceRecord archive = space("sp-archive", "Archive", false);
        archive.type = QStringLiteral("shared");
        archive.role = QStringLiteral("viewer");
        QVERIFY(accounts.addSpace(*dana, archive));
        QVERIFY(uploadDirect(accounts.issueToken(*dana), "sp a&b", "a.pdf", "1"));

        const Reply page = get("dashboard?email=dana%2Bx%40example.org");
        QCOMPARE(page.status, 200);
        // Two encodings lie on top of each other. Inside the id the space becomes %20 and "&"
        // becomes %26; the "&" that separates the query parameters is then escaped as &amp; for
        // the attribute. The final 1 counts the document uploaded above.
        QVERIFY2(page.body.contains(
                     "<tr><td><a href=\"/spaces/sp%20a%26b/open?to=inbox&amp;email=dana%2Bx%40example.org\">"
                     "&lt;i&gt;Home&lt;/i&gt;</a></td><td>personal</td><td>allowed</td>"
                     "<td class=\"size\">1</td></tr>"),
                 page.body.constData());
        QVERIFY(page.body.contains(
            "<a href=\"/spaces/sp-archive/open?to=inbox&amp;email=dana%2Bx%40example.org\">Archive</a></td>"
            "<td>shared, viewer</td><td>view only</td><td class=\"size\">0</td>"));
        // The link leads to that space's inbox.
        const Reply inbox = get("spaces/sp%20a%26b/open?to=inbox&email=dana%2Bx%40example.org");
        QCOMPARE(inbox.status, 200);
        QVERIFY(inbox.body.contains("a.pdf"));
    }

    void nativeAppsExplainsTheDesktopApp() {
        // Set while the service is running: the page has to show the new version without a
        // restart.
        m_service->setReleaseVersion(QStringLiteral("4.5.6"));
        const Reply page = get("native-apps");
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("<h1>Dropvane for Linux</h1>"));
        QVERIFY(page.body.contains("Newest announced version: 4.5.6"));
    }

    void releaseFeed() {
        const Reply byDefault = get("releases/linux.json");
        QCOMPARE(byDefault.status, 200);
        QCOMPARE(byDefault.contentType, QByteArray("application/json"));
        QCOMPARE(byDefault.json().value("version").toString(), QStringLiteral(DROPVANE_PROJECT_VERSION));
        // The page address is built from the service's own base URL, so it follows whatever port
        // the service listens on.
        QCOMPARE(byDefault.json().value("release_page").toString(),
                 m_service->baseUrl().toString() + "native-apps");
        QVERIFY(byDefault.json().value("notes").isString());

        // The text is passed on as it is; nothing shortens or reformats the two-digit part.
        m_service->setReleaseVersion(QStringLiteral("0.10.0"));
        QCOMPARE(m_service->releaseVersion(), QStringLiteral("0.10.0"));
        QCOMPARE(get("releases/linux.json").json().value("version").toString(), QStringLiteral("0.10.0"));

        // A null version means that nothing is published: the feed answers 404, still as JSON,
        // with a message.
        m_service->setReleaseVersion(QString());
        const Reply none = get("releases/linux.json");
        QCOMPARE(none.status, 404);
        QCOMPARE(none.json().value("message").toString(), QStringLiteral("No release has been published."));
    }

    void pagesAnswerOnlyThisMachineAndOnlyGet() {
        // The connection still goes to the service's own address; only the Host header names
        // another machine. The service has to judge by that header, not just by where the
        // connection arrives.
        QNetworkRequest rebound = request(QStringLiteral("inbox"));
        rebound.setRawHeader("Host", "attacker.example:8787");
        QCOMPARE(finish(m_nam->get(rebound)).status, 403);
        QNetworkRequest crossSite = request(QStringLiteral("dashboard"));
        crossSite.setRawHeader("Origin", "https://attacker.example");
        QCOMPARE(finish(m_nam->get(crossSite)).status, 403);
        // No token is sent, so the 405 comes from the method alone.
        QCOMPARE(post(QStringLiteral("inbox"), {}, "x", "text/plain").status, 405);
        QCOMPARE(post(QStringLiteral("releases/linux.json"), {}, "x", "text/plain").status, 405);
    }

    void documentsOutliveARestart() {
        auto &accounts = m_service->accounts();
        const auto dana = accounts.createUser(QStringLiteral("Dana"), QStringLiteral("dana@example.org"));
        QVERIFY(dana);
        QVERIFY(accounts.addSpace(*dana, space("sp-home", "Household")));
        QVERIFY(uploadDirect(accounts.issueToken(*dana), "sp-home", "kept.pdf", "1"));
        // Destroyed before the next line makes a new service on the same folder, so the two never
        // have it open together.
        m_service.reset();
        m_service = std::make_unique<DevService>(m_dir->path());
        QVERIFY(m_service->listen());
        QCOMPARE(m_service->documents().forSpace(*dana, "sp-home").size(), 1);
        // Names no user, so this also shows that the account survived the restart as the only one.
        QVERIFY(get("spaces/sp-home/open?to=inbox").body.contains("kept.pdf"));
    }

    // Runs the real program to cover its command line. The service that init() made is also
    // running but isn't asked; only its network manager is used.
    void releaseVersionOption() {
        QTemporaryDir data;
        QProcess process;
        // Port 0 lets the system choose a free port, so the address can only be learned from the
        // program's first line of output.
        process.start(QStringLiteral(DEVSERVICE_EXECUTABLE),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data.path(),
                       QStringLiteral("--release-version"), QStringLiteral("9.8.7")});
        QVERIFY(process.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([&] { return process.canReadLine(); }, 10000));
        const QByteArray line = process.readLine().trimmed();
        // The captured address includes its trailing slash, to which the feed's path is appended
        // directly.
        static const QRegularExpression listening(QStringLiteral("^devservice listening on (http://\\S+/)$"));
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(line));
        QVERIFY2(m.hasMatch(), line.constData());
        const Reply feed = finish(m_nam->get(QNetworkRequest(QUrl(m.captured(1) + "releases/linux.json"))));
        QCOMPARE(feed.status, 200);
        QCOMPARE(feed.json().value("version").toString(), QStringLiteral("9.8.7"));
        // On Unix this sends SIGTERM. Exit code 0 afterwards means that the program handled the
        // signal and ended by itself.
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
    }
};

// Uses a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(DevServicePagesTest)
#include "tst_devservice_pages.moc"
