/*
 * Tests the development service's account side at three levels: the store called directly, the
 * HTTP endpoints, and the built executable run as a child process. Most HTTP tests first put
 * users, spaces and tokens into the store through accounts(), then send requests and compare
 * status, headers and body. The sign-in tests go the other way: they post the form, take the token
 * out of the redirect and try it on the API or count what the store now holds. Tests share the
 * service, store and network manager that the fixture provides, and their counts and ids assume
 * that a test starts with an empty store.
 */
#include "DevServiceAccountsFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

using namespace dropvane::test;

using devservice::AccountsStore;
using devservice::DevService;
using devservice::Fault;
using devservice::SpaceRecord;
using devservice::UserRecord;

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row. QVERIFY and QCOMPARE
// return from the enclosing function on failure, so later lines may rely on what was checked
// before them.
class DevServiceAccountsTest : public DevServiceAccountsFixture {
    Q_OBJECT

private Q_SLOTS:
    // MARK: the store

    void storeKeepsOnlyTokenDigests() {
        // The directory outlives both stores opened on it below, and is removed with its database
        // when the test ends.
        QTemporaryDir dir;
        QByteArray issued;
        // The random part makes the token unique to this run, so finding it in the database file
        // could not be a coincidence.
        const QByteArray given = "given-token-" + QUuid::createUuid().toByteArray(QUuid::Id128);
        {
            // The inner scope destroys the first store, so the file is read, and later reopened,
            // without that store still holding it.
            AccountsStore store(dir.path());
            QVERIFY2(store.isOpen(), qPrintable(store.errorString()));
            QCOMPARE(store.databasePath(), dir.filePath(QStringLiteral("devservice.sqlite")));
            const std::optional<qint64> id =
                store.createUser(QStringLiteral("Ann"), QStringLiteral("ann@x.test"));
            QVERIFY(id);
            issued = store.issueToken(*id);
            QCOMPARE(issued.size(), 64);
            // 64 lowercase hex digits stand for 32 bytes. The size check alone would also pass for
            // other characters.
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                        .match(QString::fromLatin1(issued))
                        .hasMatch());
            // Issuing a second token neither repeats the first nor replaces it: the first still
            // leads to the same user on the next line.
            QVERIFY(store.issueToken(*id) != issued);
            QCOMPARE(store.userForToken(issued), id);

            // A token the store has not seen gets a user of its own, here with the given name.
            // Without a name the user is called "Test user", as checked below.
            const std::optional<qint64> tester = store.addToken(given, QStringLiteral("Tess"));
            QVERIFY(tester && *tester != *id);
            QCOMPARE(store.user(*tester)->name, QStringLiteral("Tess"));
            QCOMPARE(store.addToken(given), tester); // a known token keeps its user
            QCOMPARE(store.user(*store.addToken("another"))->name, QStringLiteral("Test user"));
            // Two tokens issued to Ann, the given one and "another" make 4. Adding the given token
            // a second time did not count again.
            QCOMPARE(store.tokenCount(), 4);

            QVERIFY(!store.issueToken(9999).size()); // no such user
        }
        // Reads the database as plain bytes, so the checks below cover what is on disk and not
        // just what the store chooses to return.
        const QByteArray bytes = readFile(dir.filePath(QStringLiteral("devservice.sqlite")));
        QVERIFY(!bytes.isEmpty());
        // The digest is stored in binary, and is taken over the 64 hex characters as issued, not
        // over the 32 bytes they encode. Changing either would make tokens in existing databases
        // unknown.
        QVERIFY(bytes.contains(QCryptographicHash::hash(issued, QCryptographicHash::Sha256)));
        QVERIFY(!bytes.contains(issued));
        // The token must not be there in decoded form either: the 32 raw bytes would give it away
        // just as its text does.
        QVERIFY(!bytes.contains(QByteArray::fromHex(issued)));
        QVERIFY(!bytes.contains(given));
        // Other accounts on the machine must not be able to read the database, which holds names
        // and email addresses beside the digests.
        QVERIFY(!(QFile::permissions(dir.filePath(QStringLiteral("devservice.sqlite"))) & QFile::ReadOther));

        // Tokens survive a restart.
        AccountsStore reopened(dir.path());
        QVERIFY(reopened.userForToken(issued));
        QVERIFY(reopened.userForToken(given));
    }

    // Revoking works per token: the user's second token keeps working after the first is revoked,
    // and revoking a token that was never issued reports failure.
    void storeRefusesRevokedAndUnknownTokens() {
        AccountsStore &store = accounts();
        const qint64 id = *store.createUser(QStringLiteral("Ann"), QStringLiteral("ann@x.test"));
        const QByteArray first = store.issueToken(id);
        const QByteArray second = store.issueToken(id);
        QVERIFY(store.revokeToken(first));
        QVERIFY(!store.userForToken(first));
        QCOMPARE(store.userForToken(second), id);
        QVERIFY(!store.revokeToken("never-issued"));
        QVERIFY(!store.userForToken("never-issued"));
        QVERIFY(!store.userForToken(""));
        // One character short of a revoked token. It must be refused like an unknown one, as must
        // the empty token above.
        QVERIFY(!store.userForToken(first.left(63)));
        // A token file names tokens that are meant to work, so storing one again revives it.
        QVERIFY(store.storeToken(id, first));
        QCOMPARE(store.userForToken(first), id);
        // So does addToken, for the token's own user and without making another one.
        QVERIFY(store.revokeToken(second));
        // Counted just before the call, so that the comparison after it shows addToken created no
        // user.
        const qsizetype users = store.users().size();
        // The name is ignored here because the token already has a user. The result is Ann's id
        // although the token was revoked a moment ago.
        QCOMPARE(store.addToken(second, QStringLiteral("Someone else")), id);
        QCOMPARE(store.users().size(), users);
    }

    // An email identifies one user regardless of letter case. createUser refuses a duplicate,
    // while ensureUser returns the user who already has the address, so it can be repeated without
    // harm.
    void storeEmailsAreUnique() {
        AccountsStore &store = accounts();
        const std::optional<qint64> ann =
            store.createUser(QStringLiteral("Ann"), QStringLiteral("ann@x.test"));
        QVERIFY(ann);
        QVERIFY(!store.createUser(QStringLiteral("Other Ann"), QStringLiteral("ann@x.test")));
        QVERIFY(!store.createUser(QStringLiteral("Other Ann"), QStringLiteral("ANN@x.test")));
        // The address is new, so the empty name alone causes this refusal.
        QVERIFY(!store.createUser(QString(), QStringLiteral("nameless@x.test")));
        // The existing user wins: the differing name is not written, as the list compared below
        // still says "Ann".
        QCOMPARE(store.ensureUser(QStringLiteral("Whoever"), QStringLiteral("ann@x.test")), ann);
        const std::optional<qint64> bob =
            store.ensureUser(QStringLiteral("Bob"), QStringLiteral("bob@x.test"));
        QVERIFY(bob && *bob != *ann);
        // Compares the whole list in order of creation. It also shows that the three refused calls
        // left no rows behind.
        QCOMPARE(store.users(),
                 (QList<UserRecord>{{*ann, QStringLiteral("Ann"), QStringLiteral("ann@x.test")},
                                    {*bob, QStringLiteral("Bob"), QStringLiteral("bob@x.test")}}));
        QCOMPARE(store.userByEmail(QStringLiteral("bob@x.test"))->id, *bob);
    }

    // Spaces come back in the order they were added, with absent roles and colours still absent
    // rather than turned into empty values.
    void storeSpacesKeepOrderAndNulls() {
        AccountsStore &store = accounts();
        const qint64 ann = *store.createUser(QStringLiteral("Ann"), QStringLiteral("ann@x.test"));
        const qint64 bob = *store.createUser(QStringLiteral("Bob"), QStringLiteral("bob@x.test"));
        // The ids run z, a, m and the names Zebra, Aardvark, Middle, so sorting by either, up or
        // down, would give another order than insertion and fail the test.
        const QList<SpaceRecord> spaces = {
            space(QStringLiteral("z"), QStringLiteral("Zebra"), true, std::nullopt, QStringList{"#52B898"},
                  true),
            space(QStringLiteral("a"), QStringLiteral("Aardvark"), false, QStringLiteral("viewer")),
            space(QStringLiteral("m"), QStringLiteral("Middle"), true, QStringLiteral("owner"),
                  QStringList{"#111111", "#222222"}),
        };
        // Read before and between the additions: what was read is never what is answered later.
        QVERIFY(store.spaces(ann).isEmpty());
        for (const SpaceRecord &s : spaces) {
            QVERIFY(store.addSpace(ann, s));
            // Compares the complete record right after each addition, so a field lost on the way
            // to or from the database shows up at the space that lost it.
            QCOMPARE(store.spaces(ann).last(), s);
        }
        QVERIFY(store.addSpace(bob, space(QStringLiteral("b"), QStringLiteral("Bob's"), true)));
        // The id "z" is already used by Ann. Ids are unique across users, not just within one
        // user's list.
        QVERIFY(!store.addSpace(bob, spaces.first())); // ids are unique
        QVERIFY(!store.addSpace(4711, space(QStringLiteral("x"), QStringLiteral("Nobody's"), true)));
        // Checked again after the refused additions and after Bob's own space, neither of which
        // may disturb Ann's list.
        QCOMPARE(store.spaces(ann), spaces);
        QCOMPARE(store.spaces(bob).size(), 1);
        // Asking for the spaces of a user who does not exist gives an empty list, the same as for
        // a user without spaces.
        QVERIFY(store.spaces(4711).isEmpty());
    }

    // MARK: the API

    void userAndSpacesBodies() {
        // The quotes in the name have to be escaped in the JSON body. Unescaped they would end the
        // string early and the body would not parse.
        const qint64 id =
            *accounts().createUser(QStringLiteral("Ann \"A\" Example"), QStringLiteral("ann@x.test"));
        // Added as sp_2 before sp_1, so the response must keep the order of addition instead of
        // sorting by id.
        accounts().addSpace(id, space(QStringLiteral("sp_2"), QStringLiteral("Work"), true, std::nullopt,
                                      std::nullopt, true));
        accounts().addSpace(id, space(QStringLiteral("sp_1"), QStringLiteral("Family"), false,
                                      QStringLiteral("viewer"), QStringList{"#52B898"}));
        const QByteArray token = accounts().issueToken(id);

        const Reply user = get(QStringLiteral("api/v1/user"), token);
        QCOMPARE(user.status, 200);
        QCOMPARE(user.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(
            user.json(),
            (QJsonObject{
                {"user", QJsonObject{{"id", id}, {"name", "Ann \"A\" Example"}, {"email", "ann@x.test"}}}}));
        // The id must be a JSON number. A client that reads it as an integer would not find it in
        // a string such as "1".
        QVERIFY(user.json().value("user").toObject().value("id").isDouble());

        const Reply spaces = get(QStringLiteral("api/v1/spaces"), token);
        QCOMPARE(spaces.status, 200);
        const QJsonArray expected = {
            QJsonObject{{"id", "sp_2"},
                        {"name", "Work"},
                        {"type", "personal"},
                        {"role", QJsonValue::Null},
                        {"can_upload", true},
                        {"colour", QJsonValue::Null},
                        {"active", true}},
            QJsonObject{{"id", "sp_1"},
                        {"name", "Family"},
                        {"type", "personal"},
                        {"role", "viewer"},
                        {"can_upload", false},
                        {"colour", QJsonArray{"#52B898"}},
                        {"active", false}},
        };
        QCOMPARE(spaces.json(), (QJsonObject{{"spaces", expected}}));
        // Looks at the raw body too: unset fields must be sent as an explicit null, with the key
        // present, not left out.
        QVERIFY(spaces.body.contains("\"role\":null"));
        QVERIFY(spaces.body.contains("\"colour\":null"));

        // A user without spaces gets an empty list, not an error.
        const QByteArray lonely = accounts().issueToken(*accounts().createUser("Lo", "lo@x.test"));
        // Comparing bytes pins the compact form without spaces as well as the empty list.
        QCOMPARE(get(QStringLiteral("api/v1/spaces"), lonely).body, QByteArray("{\"spaces\":[]}"));
    }

    // Missing or wrong credentials give 401 with one fixed body, a known path with the wrong
    // method gives 405 and names the right one in Allow, and an unknown path gives 404.
    void unauthenticatedAndWrongMethod() {
        const QByteArray token = accounts().issueToken(*accounts().createUser("Ann", "ann@x.test"));
        const QByteArray unauthenticated = "{\"message\":\"Unauthenticated.\"}";
        // No token, an unknown one, and a real one cut to 63 characters, each tried on three
        // endpoints: nine requests that must get identical answers.
        for (const QByteArray &bad : {QByteArray(), QByteArray("not-a-token"), token.left(63)}) {
            for (const Reply &r :
                 {get(QStringLiteral("api/v1/user"), bad), get(QStringLiteral("api/v1/spaces"), bad),
                  post(QStringLiteral("api/v1/logout"), bad)}) {
                QCOMPARE(r.status, 401);
                QCOMPARE(r.body, unauthenticated);
            }
        }
        QNetworkRequest basic = request(QStringLiteral("api/v1/user"));
        // The token itself is valid, so it is the scheme that is refused: a token counts only when
        // presented as a bearer token.
        basic.setRawHeader("Authorization", "Basic " + token);
        QCOMPARE(finish(m_nam->get(basic)).status, 401);

        const Reply wrong = post(QStringLiteral("api/v1/user"), token);
        QCOMPARE(wrong.status, 405);
        QCOMPARE(wrong.header("Allow"), QByteArray("GET"));
        QCOMPARE(get(QStringLiteral("api/v1/logout"), token).header("Allow"), QByteArray("POST"));
        // Differs from a real endpoint by one letter, so it shows that paths are matched whole and
        // not by their beginning.
        QCOMPARE(get(QStringLiteral("api/v1/users"), token).status, 404);
    }

    // Logging out revokes the token that made the request and leaves the user and their other
    // tokens alone. The service answers 204 without a body.
    void logoutRevokesThePresentedToken() {
        const qint64 id = *accounts().createUser("Ann", "ann@x.test");
        const QByteArray token = accounts().issueToken(id);
        const QByteArray other = accounts().issueToken(id);
        QCOMPARE(get(QStringLiteral("api/v1/user"), token).status, 200);

        const Reply logout = post(QStringLiteral("api/v1/logout"), token);
        QCOMPARE(logout.status, 204);
        QVERIFY(logout.body.isEmpty());
        QCOMPARE(get(QStringLiteral("api/v1/user"), token).status, 401);
        // A repeated logout fails with 401 because its token no longer authenticates, so a client
        // has to accept that answer as already logged out.
        QCOMPARE(post(QStringLiteral("api/v1/logout"), token).status, 401);
        // Uploads go by the same revocation, not just the account endpoints.
        QCOMPARE(initUpload(token, {}).status, 401);
        QCOMPARE(get(QStringLiteral("api/v1/user"), other).status, 200); // the user's other sign-ins stay
    }

    // For a user with spaces, an upload may name one of the user's own spaces that allows uploads,
    // or none. Both ways of uploading, in chunks and directly, must apply the same rule.
    void uploadsCheckTheUsersSpaces() {
        const qint64 id = *accounts().createUser("Ann", "ann@x.test");
        accounts().addSpace(id, space(QStringLiteral("home"), QStringLiteral("Home"), true));
        accounts().addSpace(
            id, space(QStringLiteral("view"), QStringLiteral("View"), false, QStringLiteral("viewer")));
        const QByteArray token = accounts().issueToken(id);
        const qint64 bob = *accounts().createUser("Bob", "bob@x.test");
        accounts().addSpace(bob, space(QStringLiteral("bobs"), QStringLiteral("Bob's"), true));

        QCOMPARE(initUpload(token, QStringLiteral("home")).status, 201);
        QCOMPARE(directUpload(token, "home").status, 201);
        QCOMPARE(initUpload(token, {}).status, 201); // no space: the default one
        // "nope" does not exist and "bobs" belongs to Bob. Both get the same message, so the
        // answer does not tell a user which ids exist for others.
        for (const QString &unknown : {QStringLiteral("nope"), QStringLiteral("bobs")}) {
            const Reply r = initUpload(token, unknown);
            QCOMPARE(r.status, 422);
            QCOMPARE(r.body, QByteArray("{\"message\":\"The selected space is invalid.\"}"));
            QCOMPARE(directUpload(token, unknown.toUtf8()).json().value("message").toString(),
                     QStringLiteral("The selected space is invalid."));
        }
        const Reply viewOnly = initUpload(token, QStringLiteral("view"));
        // A space the user can see but not write to has its own message, because here the id is
        // valid and only the permission is lacking.
        QCOMPARE(viewOnly.status, 422);
        QCOMPARE(viewOnly.body, QByteArray("{\"message\":\"You cannot upload to this space.\"}"));
        QCOMPARE(directUpload(token, "view").status, 422);

        // Users made by addToken have no spaces and may name any (the upload tests rely on it).
        m_service->addToken("bare-token");
        QCOMPARE(initUpload("bare-token", QStringLiteral("sp_42")).status, 201);
        QCOMPARE(directUpload("bare-token", "7").status, 201);

        // A chunked session belongs to its user, whichever of the user's tokens continues it.
        const QString session = initUpload(token, QStringLiteral("home"))
                                    .json()
                                    .value("session")
                                    .toObject()
                                    .value("id")
                                    .toString();
        const QByteArray second = accounts().issueToken(id);
        const QByteArray b = "b0undary";
        // A multipart body written by hand with two parts: the field "index" with value 0 and the
        // file "chunk" holding the single byte x. Parts are separated by CRLF, two dashes and the
        // boundary, and two more dashes after the last boundary end the body.
        const QByteArray chunk =
            "--" + b + "\r\nContent-Disposition: form-data; name=\"index\"\r\n\r\n0\r\n--" + b +
            "\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"c\"\r\n\r\nx\r\n--" + b +
            "--\r\n";
        // The token is valid but belongs to another user, so the session is reported as not found
        // instead of forbidden.
        QCOMPARE(post(QStringLiteral("api/v1/uploads/chunked/%1/chunk").arg(session), "bare-token", chunk,
                      "multipart/form-data; boundary=" + b)
                     .status,
                 404);
        // The same chunk is accepted from the second token, which also shows that the refused
        // attempt left the session usable.
        QCOMPARE(post(QStringLiteral("api/v1/uploads/chunked/%1/chunk").arg(session), second, chunk,
                      "multipart/form-data; boundary=" + b)
                     .status,
                 200);
    }

    // Injected faults also reach the account endpoints and the sign-in page. A fault is used up by
    // the request it hits.
    void faultsApplyToAccountEndpoints() {
        const QByteArray token = accounts().issueToken(*accounts().createUser("Ann", "ann@x.test"));
        Fault fault;
        fault.pathContains = "/api/v1/user";
        fault.status = 503;
        m_service->injectFault(fault);
        const Reply down = get(QStringLiteral("api/v1/user"), token);
        QCOMPARE(down.status, 503);
        QCOMPARE(down.body, QByteArray("{\"message\":\"Injected failure\"}"));
        // The identical request now succeeds: the fault applied once and needs no clearing.
        QCOMPARE(get(QStringLiteral("api/v1/user"), token).status, 200);

        fault.pathContains = "/auth/native";
        fault.status = 502;
        m_service->injectFault(fault);
        QCOMPARE(get(QStringLiteral("auth/native?callback=dropvaneapp://callback")).status, 502);
        // A request answered by a fault is still recorded, and its path is logged without the
        // query string.
        QCOMPARE(m_service->requests().constLast().path(), QByteArray("/auth/native"));
    }

    // MARK: the sign-in page

    void signInPageListsEscapedUsers() {
        accounts().createUser(QStringLiteral("<b>Bold</b> & \"quoted\""), QStringLiteral("bold@x.test"));
        accounts().createUser(QStringLiteral("Plain"), QStringLiteral("plain@x.test"));
        const Reply page = get(QStringLiteral("auth/native?callback=dropvaneapp%3A%2F%2Fcallback"));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        QVERIFY(page.header("Content-Security-Policy").contains("default-src 'none'"));
        // Its one script runs by its hash; nothing else a page might carry would.
        const QByteArray policy = page.header("Content-Security-Policy");
        // The 8 is the length of "<script>", so the index points at the first character of the
        // script itself.
        const qsizetype scriptAt = page.body.indexOf("<script>") + 8;
        const QByteArray script = page.body.mid(scriptAt, page.body.indexOf("</script>") - scriptAt);
        QVERIFY(!script.isEmpty());
        // A browser hashes the exact text between the tags, whitespace included, and runs the
        // script only if the Base64 digest is listed in the policy. The header therefore has to
        // change along with the script.
        QVERIFY2(policy.contains("script-src 'sha256-" +
                                 QCryptographicHash::hash(script, QCryptographicHash::Sha256).toBase64() +
                                 "'"),
                 policy.constData());
        QVERIFY(!policy.contains("script-src 'unsafe-inline'"));
        // Searches without the closing bracket, so a script tag with attributes would be counted
        // too.
        QCOMPARE(page.body.count("<script"), 1);
        const QString html = QString::fromUtf8(page.body);
        QVERIFY(html.contains(QLatin1String("&lt;b&gt;Bold&lt;/b&gt; &amp; &quot;quoted&quot;")));
        QVERIFY(!html.contains(QLatin1String("<b>")));
        QVERIFY(html.contains(QLatin1String("Plain &lt;plain@x.test&gt;")));
        // The callback travels in hidden fields.
        QVERIFY(html.contains(QLatin1String("name=\"callback\" value=\"dropvaneapp://callback\"")));
        // Relies on the empty store: the first user created gets id 1.
        QVERIFY(html.contains(QLatin1String("name=\"user_id\" value=\"1\"")));
        QVERIFY(html.contains(QLatin1String("name=\"action\" value=\"cancel\"")));
    }

    // The page is shown only for a callback the service accepts. A missing or empty one is refused
    // like a foreign one, all with 400.
    void signInPageNeedsAnAllowedCallback() {
        QCOMPARE(get(QStringLiteral("auth/native")).status, 400);
        QCOMPARE(get(QStringLiteral("auth/native?callback=")).status, 400);
        QCOMPARE(get(QStringLiteral("auth/native?callback=https%3A%2F%2Fevil.test%2F")).status, 400);
        // URL schemes are normally compared without regard to case, but the callback has to match
        // exactly as written.
        QCOMPARE(get(QStringLiteral("auth/native?callback=DropvaneApp://x")).status, 400);
        const Reply refused = get(QStringLiteral("auth/native?callback=javascript:alert(1)"));
        QCOMPARE(refused.status, 400);
        // The refused value must not be repeated on the error page, and no form may be offered
        // that could carry it further.
        QVERIFY(!refused.body.contains("alert"));
        QVERIFY(!refused.body.contains("<form"));
    }

    // Choosing a listed user answers with a redirect to the callback that carries a new token,
    // which is then tried on the API to see that it belongs to the chosen user.
    void signInPicksAUser() {
        const qint64 ann = *accounts().createUser("Ann", "ann@x.test");
        const Reply r = postSignIn({{"callback", Callback}, {"user_id", QString::number(ann)}});
        QCOMPARE(r.status, 302);
        QVERIFY(r.body.isEmpty());
        // The Location header contains a working token, so the response must not be kept in a
        // cache.
        QCOMPARE(r.header("Cache-Control"), QByteArray("no-store"));
        const QByteArray token = tokenFrom(r.header("Location"));
        QVERIFY2(token.size() == 64, r.header("Location").constData());
        const Reply user = get(QStringLiteral("api/v1/user"), token);
        QCOMPARE(user.status, 200);
        QCOMPARE(user.json().value("user").toObject().value("email").toString(),
                 QStringLiteral("ann@x.test"));

        // Every sign-in gets a new token.
        const Reply again = postSignIn({{"callback", Callback}, {"user_id", QString::number(ann)}});
        QCOMPARE(again.status, 302);
        const QByteArray second = tokenFrom(again.header("Location"));
        QVERIFY2(second.size() == 64 && second != token, again.header("Location").constData());
        QCOMPARE(get(QStringLiteral("api/v1/user"), second).status, 200);

        // No such user: the service answers 422 and must not redirect, since the application would
        // take a redirect for the outcome of the sign-in.
        const Reply unknown = postSignIn({{"callback", Callback}, {"user_id", "4711"}});
        QCOMPARE(unknown.status, 422);
        QVERIFY(unknown.header("Location").isEmpty());
    }

    // Posting a name and an email instead of a user id creates the user and signs them in at once.
    void signInCreatesAUser() {
        const Reply r =
            postSignIn({{"callback", Callback}, {"name", "New <i>Person</i>"}, {"email", "new@x.test"}});
        QCOMPARE(r.status, 302);
        const QByteArray token = tokenFrom(r.header("Location"));
        // The name comes back exactly as typed. Escaping belongs to the HTML page, not to what is
        // stored or sent as JSON.
        QCOMPARE(get(QStringLiteral("api/v1/user"), token)
                     .json()
                     .value("user")
                     .toObject()
                     .value("name")
                     .toString(),
                 QStringLiteral("New <i>Person</i>"));
        QCOMPARE(accounts().users().size(), 1);

        const Reply taken = postSignIn({{"callback", Callback}, {"name", "Again"}, {"email", "new@x.test"}});
        QCOMPARE(taken.status, 422);
        QVERIFY(taken.body.contains("exists already"));
        QCOMPARE(postSignIn({{"callback", Callback}, {"name", ""}, {"email", "a@x.test"}}).status, 422);
        QCOMPARE(postSignIn({{"callback", Callback}, {"name", "A"}, {"email", "not-an-address"}}).status,
                 422);
        // After a taken address, an empty name and a malformed address there is still one user and
        // one token, so a refused form leaves nothing behind.
        QCOMPARE(accounts().users().size(), 1);
        QCOMPARE(accounts().tokenCount(), 1);

        // Forms only: anything else is not a browser submitting this page.
        QCOMPARE(post(QStringLiteral("auth/native"), {}, form({{"callback", Callback}, {"user_id", "1"}}),
                      "application/json")
                     .status,
                 415);
    }

    // Each row is a callback that resembles the accepted one or could pass a looser check, such as
    // a comparison by prefix, by substring or after URL normalisation.
    void signInRefusesOtherCallbacks_data() {
        QTest::addColumn<QString>("callback");
        QTest::newRow("https") << QStringLiteral("https://evil.test/");
        QTest::newRow("scheme in other case") << QStringLiteral("DropvaneApp://x");
        QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)");
        QTest::newRow("leading space") << QStringLiteral(" dropvaneapp://callback");
        // A dot is allowed in a URL scheme, so this is a different scheme that merely starts with
        // the same letters. A prefix test without the colon would let it through.
        QTest::newRow("prefix only") << QStringLiteral("dropvaneapp.evil.test://callback");
        // Has no scheme and contains the expected one further on, which a substring search would
        // accept.
        QTest::newRow("relative") << QStringLiteral("//evil.test/dropvaneapp:");
        // The application's own scheme, but not its sign-in callback as it asks for it: a token
        // added to a query of its own would not be the first, or would go to another route.
        QTest::newRow("a token of its own") << QStringLiteral("dropvaneapp://callback?token=ATTACKER");
        QTest::newRow("a query of its own") << QStringLiteral("dropvaneapp://callback?state=a%20b");
        QTest::newRow("an empty query") << QStringLiteral("dropvaneapp://callback?");
        QTest::newRow("a fragment") << QStringLiteral("dropvaneapp://callback#x");
        QTest::newRow("a file hand-over") << QStringLiteral("dropvaneapp://file?path=/docs/u/secret.pdf");
        QTest::newRow("another host") << QStringLiteral("dropvaneapp://elsewhere");
        QTest::newRow("a path") << QStringLiteral("dropvaneapp://callback/x");
        QTest::newRow("a trailing slash") << QStringLiteral("dropvaneapp://callback/");
        // URL parsers usually turn the host into lower case, so this row fails only if the text is
        // compared as received.
        QTest::newRow("host in capitals") << QStringLiteral("dropvaneapp://CALLBACK");
        QTest::newRow("no host") << QStringLiteral("dropvaneapp:callback");
    }

    void signInRefusesOtherCallbacks() {
        QFETCH(QString, callback);
        const qint64 ann = *accounts().createUser("Ann", "ann@x.test");
        // The form's three uses: pick a user, create one, cancel. Cancelling redirects too, so the
        // callback has to be checked before it is known which of them was asked for.
        const QList<QList<QPair<QString, QString>>> attempts = {
            {{"callback", callback}, {"user_id", QString::number(ann)}},
            {{"callback", callback}, {"name", "Eve"}, {"email", "eve@x.test"}},
            {{"callback", callback}, {"action", "cancel"}},
        };
        for (const auto &items : attempts) {
            const Reply r = postSignIn(items);
            QCOMPARE(r.status, 400);
            QVERIFY(r.header("Location").isEmpty());
            QCOMPARE(r.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        }
        // No token was issued and Ann is still the only user, so the callback was refused before
        // the second attempt could create one.
        QCOMPARE(accounts().tokenCount(), 0);
        QCOMPARE(accounts().users().size(), 1);
    }

    // A link crafted to put a token of its own ahead of the one the service adds.
    void signInPageRefusesACraftedCallback_data() {
        QTest::addColumn<QString>("target");
        // Here just the equals sign is encoded, in the next row the reserved characters of the
        // whole callback. Both decode to the same value, and the check has to apply to the decoded
        // one.
        QTest::newRow("encoded token")
            << QStringLiteral("auth/native?callback=dropvaneapp://callback?token%3DATTACKER");
        QTest::newRow("fully encoded")
            << QStringLiteral("auth/native?callback=dropvaneapp%3A%2F%2Fcallback%3Ftoken%3DATTACKER");
        QTest::newRow("file route") << QStringLiteral(
            "auth/native?callback=dropvaneapp://file?path%3D%2Fetc%2Fpasswd");
    }
    void signInPageRefusesACraftedCallback() {
        QFETCH(QString, target);
        accounts().createUser("Ann", "ann@x.test");
        const Reply page = get(target);
        QCOMPARE(page.status, 400);
        QVERIFY(page.header("Location").isEmpty());
        // The refusal must not show the form, repeat the callback or list the users, and must not
        // issue a token.
        QVERIFY(!page.body.contains("<form"));
        QVERIFY(!page.body.contains("ATTACKER"));
        QVERIFY(!page.body.contains("ann@x.test"));
        QCOMPARE(accounts().tokenCount(), 0);
    }

    // Cancelling takes precedence even though the form also names a user: the redirect carries an
    // error instead of a token, and none is issued.
    void signInCancel() {
        accounts().createUser("Ann", "ann@x.test");
        const Reply r = postSignIn({{"callback", Callback}, {"action", "cancel"}, {"user_id", "1"}});
        QCOMPARE(r.status, 302);
        QCOMPARE(r.header("Location"), QByteArray("dropvaneapp://callback?error=cancelled"));
        QCOMPARE(accounts().tokenCount(), 0);
    }

    // Each row gives extra request headers and the expected status: 302 for a sign-in that goes
    // through, 403 for one refused because of where it comes from or which host it names.
    void signInOnlyForThisMachine_data() {
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<int>("status");
        // The service's own page, as a browser on this machine sends its form ("{port}" is the
        // service's port).
        QTest::newRow("own origin") << Headers{{"Origin", "http://127.0.0.1:{port}"}} << 302;
        // The origin has to match the host the request is addressed to. With Host changed to
        // localhost, an origin of localhost is the service's own; further down the same origin
        // without that Host is refused.
        QTest::newRow("own origin, addressed as localhost")
            << Headers{{"Host", "localhost:{port}"}, {"Origin", "http://localhost:{port}"}} << 302;
        QTest::newRow("no origin") << Headers{} << 302;
        // Pages of other servers on this machine are other sites.
        QTest::newRow("another loopback port") << Headers{{"Origin", "http://127.0.0.1:9999"}} << 403;
        QTest::newRow("another loopback host") << Headers{{"Origin", "http://localhost:{port}"}} << 403;
        QTest::newRow("another loopback address") << Headers{{"Origin", "http://127.0.0.2:{port}"}} << 403;
        QTest::newRow("IPv6 loopback") << Headers{{"Origin", "http://[::1]:{port}"}} << 403;
        QTest::newRow("https at the port") << Headers{{"Origin", "https://127.0.0.1:{port}"}} << 403;
        // Without a port the origin means port 80 for http, which is another server than this one.
        QTest::newRow("no port") << Headers{{"Origin", "http://127.0.0.1"}} << 403;
        // A same-origin form of a page whose referrer policy hides its origin.
        QTest::newRow("hidden origin, same-origin fetch")
            << Headers{{"Origin", "null"}, {"Sec-Fetch-Site", "same-origin"}} << 302;
        // A page elsewhere posting here, or a foreign name resolving to this machine.
        QTest::newRow("another site") << Headers{{"Origin", "https://evil.test"}} << 403;
        // Sandboxed and privacy-restricted pages of other sites send "null" as well, so it says
        // nothing by itself. It is accepted only together with a Sec-Fetch-Site of same-origin, a
        // header that browsers set and page scripts cannot.
        QTest::newRow("hidden origin alone") << Headers{{"Origin", "null"}} << 403;
        QTest::newRow("hidden origin, cross-site fetch")
            << Headers{{"Origin", "null"}, {"Sec-Fetch-Site", "cross-site"}} << 403;
        QTest::newRow("hidden origin, same-site fetch")
            << Headers{{"Origin", "null"}, {"Sec-Fetch-Site", "same-site"}} << 403;
        // The fetch header only helps when the origin is hidden. An origin that is stated and
        // foreign still decides.
        QTest::newRow("another site claiming same-origin")
            << Headers{{"Origin", "https://evil.test"}, {"Sec-Fetch-Site", "same-origin"}} << 403;
        // Carries no Origin, which is otherwise accepted, so the Host header alone leads to the
        // refusal.
        QTest::newRow("a foreign host name") << Headers{{"Host", "evil.test:8787"}} << 403;
    }
    void signInOnlyForThisMachine() {
        QFETCH(Headers, headers);
        QFETCH(int, status);
        const qint64 ann = *accounts().createUser("Ann", "ann@x.test");
        const QByteArray body = form({{"callback", Callback}, {"user_id", QString::number(ann)}});
        QNetworkRequest req = request(QStringLiteral("auth/native"));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        for (const auto &[name, value] : headers) {
            // The port is known only once the service runs, so the placeholder is filled in here
            // and not in the table. The copy is needed because replace changes the array it is
            // called on.
            req.setRawHeader(name,
                             QByteArray(value).replace("{port}", QByteArray::number(m_service->port())));
        }
        const qint64 issued = accounts().tokenCount();
        QCOMPARE(finish(m_nam->post(req, body)).status, status);
        // A refused request must not issue a token even though the redirect is withheld, and an
        // accepted one issues exactly one.
        QCOMPARE(accounts().tokenCount(), issued + (status == 302 ? 1 : 0));
    }

    // The page lists names and addresses, so reading it is restricted by host name just like
    // posting to it. A foreign name that resolves to this machine must not get the list.
    void signInPageOnlyForThisMachine() {
        accounts().createUser("Ann", "ann@x.test");
        QNetworkRequest page = request(QStringLiteral("auth/native?callback=dropvaneapp://callback"));
        page.setRawHeader("Host", "rebound.evil.test");
        const Reply listed = finish(m_nam->get(page));
        QCOMPARE(listed.status, 403);
        QVERIFY(!listed.body.contains("ann@x.test"));
    }

    // MARK: the executable

    void seedCreatesTheDemoAccountOnce() {
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data"));
        for (int run = 0; run < 2; ++run) {
            QProcess process;
            // Port 0 lets the system choose a free port, so test runs do not collide. The real
            // port has to be read from the program's output.
            process.start(QStringLiteral(DEVSERVICE_EXECUTABLE),
                          {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                           QStringLiteral("--seed")});
            QVERIFY(process.waitForStarted(5000));
            QByteArray lines;
            // qWaitFor keeps processing events, which lets the output arrive. The wait also ends
            // when the process exits, so a failed start is reported by the match below instead of
            // after ten seconds.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    while (process.canReadLine())
                        lines += process.readLine();
                    return lines.count('\n') >= 2 || process.state() == QProcess::NotRunning;
                },
                10000));
            const QRegularExpression linesRe(QStringLiteral(
                "^devservice listening on (http://127\\.0\\.0\\.1:\\d+/)\n"
                "seeded demo user demo@dropvane\\.test; sign in at "
                "(http://127\\.0\\.0\\.1:\\d+/auth/native\\?callback=dropvaneapp://callback)\n$"));
            const QRegularExpressionMatch m = linesRe.match(QString::fromUtf8(lines));
            QVERIFY2(m.hasMatch(), lines.constData());
            // The sign-in address must begin with the address the service listens on, including
            // the chosen port.
            QVERIFY(m.captured(2).startsWith(m.captured(1)));

            QNetworkRequest req((QUrl(m.captured(2))));
            const Reply page = finish(m_nam->get(req));
            QCOMPARE(page.status, 200);
            // Exactly one entry on both runs. A second one here would mean that seeding again had
            // added another user.
            QCOMPARE(page.body.count("Demo User &lt;demo@dropvane.test&gt;"), 1);

            process.terminate();
            // The program has to shut down in an orderly way when asked to terminate, with exit
            // code 0, and release the data directory before the next run opens it.
            QVERIFY(process.waitForFinished(10000));
            QCOMPARE(process.exitCode(), 0);
            const QByteArray output =
                lines + process.readAllStandardOutput() + process.readAllStandardError();
            // An issued token is 64 hex digits, so a run of 32 would reveal even half of one.
            // Neither the lines read earlier nor the remaining output may contain it.
            QVERIFY(!QRegularExpression(QStringLiteral("[0-9a-f]{32}"))
                         .match(QString::fromUtf8(output))
                         .hasMatch());
        }

        // Opened after both runs have ended, so the checks see what was really saved to disk.
        AccountsStore store(data);
        QCOMPARE(store.users().size(), 1);
        const UserRecord demo = store.users().first();
        QCOMPARE(demo.name, QStringLiteral("Demo User"));
        QCOMPARE(demo.email, QStringLiteral("demo@dropvane.test"));
        const QList<SpaceRecord> spaces = store.spaces(demo.id);
        // Agreement with the program's own definition is not enough, since both could change
        // together. The checks below therefore pin the names, permissions, role and colour.
        QCOMPARE(spaces, devservice::DemoAccount::spaces());
        QCOMPARE(spaces.size(), 2);
        QCOMPARE(spaces[0].name, QStringLiteral("Household"));
        QVERIFY(spaces[0].canUpload && spaces[0].active);
        QCOMPARE(spaces[0].colour, std::optional<QStringList>(QStringList{QStringLiteral("#52B898")}));
        QCOMPARE(spaces[1].name, QStringLiteral("Shared archive"));
        QVERIFY(!spaces[1].canUpload);
        QCOMPARE(spaces[1].role, std::optional<QString>(QStringLiteral("viewer")));
        QCOMPARE(store.tokenCount(), 0); // seeding hands out no token; the sign-in page does
    }

    // The tokens listed in a token file, one per line, share a single user, so something uploaded
    // with one can be continued with another.
    void tokenFileTokensBelongToOneUser() {
        QTemporaryDir dir;
        QFile tokens(dir.filePath(QStringLiteral("tokens")));
        QVERIFY(tokens.open(QIODevice::WriteOnly));
        tokens.write("first-file-token\nsecond-file-token\n");
        // Closing writes the buffered text out. The program started below would otherwise find the
        // file empty or incomplete.
        tokens.close();
        const QString data = dir.filePath(QStringLiteral("data"));
        QProcess process;
        process.start(QStringLiteral(DEVSERVICE_EXECUTABLE),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
                       QStringLiteral("--token-file"), tokens.fileName()});
        QVERIFY(process.waitForStarted(5000));
        // Without --seed one line is enough to know that the service is listening, and so that it
        // has got past its start-up.
        QVERIFY(QTest::qWaitFor([&] { return process.canReadLine(); }, 10000));
        const QByteArray line = process.readLine();
        QVERIFY2(line.startsWith("devservice listening on http://127.0.0.1:"), line.constData());
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);

        AccountsStore store(data);
        const std::optional<qint64> first = store.userForToken("first-file-token");
        QVERIFY(first);
        QCOMPARE(store.userForToken("second-file-token"), first);
        QCOMPARE(store.user(*first)->name, QStringLiteral("Token file user"));
    }
};

// Runs the tests with a QCoreApplication, whose event loop the network and process classes need,
// and without a display. The moc include has to follow because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(DevServiceAccountsTest)
#include "tst_devservice_accounts.moc"
