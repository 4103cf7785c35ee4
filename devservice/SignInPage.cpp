/*
 * Answers /auth/native, where a browser picks or creates a user and is sent back to the
 * application with a token. handle() checks the path and that the request addresses this machine,
 * then passes GET to showPage() and POST to submit(). The callback travels from the query string
 * into a hidden field of the forms and back with the submission, so nothing about a sign-in in
 * progress is kept here; users and tokens live in the AccountsStore. submit() ends in a redirect
 * to the callback or in page() with an error.
 */
#include "SignInPage.h"

#include "PageSupport.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

namespace devservice {

namespace {

constexpr qsizetype MaxNameLength = 100;
constexpr qsizetype MaxEmailLength = 254;

// The first of several equal names wins. A missing name and an empty value both come back as an
// empty string; hasItem() tells them apart.
QString firstValue(const QList<QPair<QString, QString>> &items, QLatin1StringView name) {
    for (const auto &item : items) {
        if (item.first == name)
            return item.second;
    }
    return {};
}

bool hasItem(const QList<QPair<QString, QString>> &items, QLatin1StringView name) {
    return std::any_of(items.begin(), items.end(), [&](const auto &item) { return item.first == name; });
}

// Leaves single quotes as they are, so attributes holding escaped text must be written in double
// quotes.
QString escaped(const QString &text) {
    return text.toHtmlEscaped();
}

HttpResponse html(int status, const QString &body) {
    return htmlResponse(status, body);
}

HttpResponse redirect(const QByteArray &location) {
    HttpResponse r;
    r.status = 302;
    r.headers = {
        {"Location", location},
        {"Cache-Control", "no-store"}, // the location holds a token
        {"Referrer-Policy", "no-referrer"},
    };
    return r;
}

// Once a choice is sent, the browser follows the answer to the application
// and, since that is no page, stays on this one: the page then says what
// happens next instead of still asking. The only script of the service's pages,
// allowed by its hash alone.
const char *const AfterChoiceScript = "document.addEventListener('submit',function(e){"
                                      "var cancel=e.submitter&&e.submitter.value==='cancel';"
                                      "document.getElementById('heading').hidden=true;"
                                      "document.getElementById('choose').hidden=true;"
                                      "document.getElementById(cancel?'cancelled':'handed').hidden=false;});";

QByteArray scriptPolicy() {
    // The hash covers exactly the text between the script tags, so it is taken from the same
    // constant that page() inserts. Even one added space there would make the browser refuse the
    // script.
    static const QByteArray policy =
        "default-src 'none'; style-src 'unsafe-inline'; script-src 'sha256-" +
        QCryptographicHash::hash(AfterChoiceScript, QCryptographicHash::Sha256).toBase64() +
        "'; frame-ancestors 'none'";
    return policy;
}

const char *const PageStyle =
    "body{font-family:sans-serif;max-width:36em;margin:2em auto;padding:0 1em}"
    "button{display:block;margin:.4em 0;padding:.5em 1em;min-width:20em;text-align:left}"
    "label{display:block;margin:.4em 0}"
    ".error{color:#b00020}";

} // namespace

SignInPage::SignInPage(AccountsStore &accounts, std::function<quint16()> port)
    : m_accounts(accounts)
    , m_port(std::move(port)) {}

bool SignInPage::isAllowedCallback(const QString &callback) {
    // The whole string must match, case included. A callback that brings its own query is refused,
    // which lets callbackWith() add the question mark itself.
    return callback == QLatin1String(Callback);
}

QByteArray SignInPage::callbackWith(const QString &callback, const QString &name, const QString &value) {
    if (!isAllowedCallback(callback))
        return {};
    // Built from the constant, not from the caller's string. Encoding keeps characters such as &
    // or + in a value from being read as syntax; a cancelled sign-in ends in ?error=cancelled.
    return QByteArray(Callback) + '?' + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
}

QList<QPair<QString, QString>> SignInPage::parseForm(QByteArrayView encoded) {
    const auto decode = [](QByteArrayView text) {
        QByteArray bytes = text.toByteArray();
        // Plus signs become spaces before percent decoding, so that an encoded plus survives:
        // "a%2Bb+c" gives "a+b c". Likewise the items are split at & and = while still encoded, so
        // %26 stays inside its value.
        bytes.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
    };
    QList<QPair<QString, QString>> items;
    for (const QByteArray &item : encoded.toByteArray().split('&')) {
        if (item.isEmpty())
            continue;
        // Only the first = separates: "a=b=c" is the name "a" with the value "b=c".
        const qsizetype eq = item.indexOf('=');
        if (eq < 0)
            items.append({decode(item), QString()});
        else
            items.append(
                {decode(QByteArrayView(item).first(eq)), decode(QByteArrayView(item).sliced(eq + 1))});
    }
    return items;
}

std::optional<HttpResponse> SignInPage::handle(const RecordedRequest &request) {
    // An empty result tells the caller that the path is not this page's; path() has already
    // dropped the query string.
    if (request.path() != "/auth/native")
        return std::nullopt;
    if (!isFromThisMachine(request))
        return html(403, QStringLiteral("<!DOCTYPE html><title>Forbidden</title>"
                                        "<p>This page only answers requests addressed to this machine.</p>"));
    if (request.method == "GET")
        return showPage(request);
    if (request.method == "POST")
        return submit(request);
    HttpResponse r = html(405, QStringLiteral("<!DOCTYPE html><title>Method not allowed</title>"
                                              "<p>Only GET and POST are supported here.</p>"));
    r.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, POST")));
    return r;
}

HttpResponse SignInPage::showPage(const RecordedRequest &request) const {
    const qsizetype q = request.target.indexOf('?');
    const QByteArrayView query = q < 0 ? QByteArrayView() : QByteArrayView(request.target).sliced(q + 1);
    const QString callback = firstValue(parseForm(query), QLatin1String("callback"));
    if (callback.isEmpty())
        return page(400, {}, QStringLiteral("The callback parameter is missing."));
    // The callback is not checked here: page() turns the 200 into a 400 when it is not the allowed
    // one.
    return page(200, callback);
}

HttpResponse SignInPage::submit(const RecordedRequest &request) {
    // The port is asked for at each submission, so the check uses the value current at that
    // moment.
    if (!isFromOwnOrigin(request, m_port()))
        return html(403, QStringLiteral("<!DOCTYPE html><title>Forbidden</title>"
                                        "<p>Sign-ins are only taken from this service's own page.</p>"));
    // Parameters and case are ignored: "Application/X-WWW-Form-Urlencoded; charset=UTF-8" passes.
    // A missing header leaves an empty type and gets the 415.
    const QByteArray contentType = request.header("Content-Type").split(';').first().trimmed().toLower();
    if (contentType != "application/x-www-form-urlencoded")
        return page(415, {}, QStringLiteral("Expected a submitted form."));
    const QList<QPair<QString, QString>> form = parseForm(request.body);
    const QString callback = firstValue(form, QLatin1String("callback"));
    if (callback.isEmpty())
        return page(400, {}, QStringLiteral("The callback parameter is missing."));
    // Must come before any redirect, because callbackWith() returns an empty location for a
    // refused callback.
    if (!isAllowedCallback(callback))
        return page(400, callback);

    // Handled before the user fields, since the cancel form sends none and would otherwise fail as
    // a new user without a name.
    if (firstValue(form, QLatin1String("action")) == QLatin1String("cancel"))
        return redirect(callbackWith(callback, QStringLiteral("error"), QStringLiteral("cancelled")));

    std::optional<qint64> userId;
    // The presence of user_id, not its value, selects this branch: an empty user_id is answered
    // with "no such user" and never creates one.
    if (hasItem(form, QLatin1String("user_id"))) {
        bool ok = false;
        const qint64 id = firstValue(form, QLatin1String("user_id")).toLongLong(&ok);
        if (!ok || !m_accounts.user(id))
            return page(422, callback, QStringLiteral("There is no such user."));
        userId = id;
    } else {
        const QString name = firstValue(form, QLatin1String("name")).trimmed();
        const QString email = firstValue(form, QLatin1String("email")).trimmed();
        // Asks for one @ with something on both sides and no white space: "a@b" passes, "a@b@c"
        // does not.
        static const QRegularExpression emailRe(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
        // Repeats the limits of the form's inputs, which only bind browsers. size() counts UTF-16
        // units, so an emoji outside the basic plane counts as two.
        if (name.isEmpty() || name.size() > MaxNameLength)
            return page(422, callback,
                        QStringLiteral("The name must have 1 to %1 characters.").arg(MaxNameLength));
        if (email.size() > MaxEmailLength || !emailRe.match(email).hasMatch())
            return page(422, callback, QStringLiteral("The e-mail address is not valid."));
        if (m_accounts.userByEmail(email))
            return page(422, callback, QStringLiteral("A user with this e-mail address exists already."));
        userId = m_accounts.createUser(name, email);
        if (!userId)
            return page(500, callback, QStringLiteral("The user could not be stored."));
    }

    // Both branches above have set userId or returned, so it holds a value here.
    const QByteArray token = m_accounts.issueToken(*userId);
    if (token.isEmpty())
        return page(500, callback, QStringLiteral("No token could be issued."));
    return redirect(callbackWith(callback, QStringLiteral("token"), QString::fromLatin1(token)));
}

HttpResponse SignInPage::page(int status, const QString &callback, const QString &error) const {
    QString body =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>Sign in to Dropvane (devservice)</title><style>%1</style></head><body>"
                       "<h1 id=\"heading\">Sign in to Dropvane</h1>")
            .arg(QLatin1String(PageStyle));
    // Comes first and overrides the status passed in, so no form is ever built around a refused
    // callback.
    if (!callback.isEmpty() && !isAllowedCallback(callback)) {
        // The refused callback is not echoed: there is no reason to put it on a page.
        body += QStringLiteral("<p class=\"error\">This sign-in only returns to the Dropvane application "
                               "(the callback \"%1\").</p></body></html>")
                    .arg(QLatin1String(Callback));
        return html(400, body);
    }
    if (!error.isEmpty())
        body += QStringLiteral("<p class=\"error\">%1</p>").arg(escaped(error));
    // Without a callback there is nowhere to return to, so the page ends after the error and
    // offers no forms.
    if (callback.isEmpty())
        return html(status, body + QStringLiteral("</body></html>"));

    const QString hiddenCallback =
        QStringLiteral("<input type=\"hidden\" name=\"callback\" value=\"%1\">").arg(escaped(callback));
    const QList<UserRecord> users = m_accounts.users();
    body +=
        QStringLiteral("<div id=\"choose\"><p>This is the development service. Choose a user; the "
                       "application receives a new token for them. Your browser then asks whether to open "
                       "the link (Chromium: \u201cOpen xdg-open?\u201d): choose Open, and go back to "
                       "Dropvane.</p>");
    if (users.isEmpty()) {
        body += QStringLiteral("<p>There are no users yet.</p>");
    } else {
        body += QStringLiteral("<form method=\"post\" action=\"/auth/native\">") + hiddenCallback;
        for (const UserRecord &u : users) {
            // One arg() call with three strings replaces all the markers in a single pass. With
            // chained calls, a user named "%3" would have the e-mail address put into the name.
            body +=
                QStringLiteral("<button type=\"submit\" name=\"user_id\" value=\"%1\">%2 &lt;%3&gt;</button>")
                    .arg(QString::number(u.id), escaped(u.name), escaped(u.email));
        }
        body += QStringLiteral("</form>");
    }
    // The arg() calls apply to the last literal only, so the callback text is not searched for
    // markers.
    body +=
        QStringLiteral("<h2>New user</h2><form method=\"post\" action=\"/auth/native\">") + hiddenCallback +
        QStringLiteral("<label>Name <input name=\"name\" required maxlength=\"%1\"></label>"
                       "<label>E-mail <input type=\"email\" name=\"email\" required maxlength=\"%2\"></label>"
                       "<button type=\"submit\">Create and sign in</button></form>")
            .arg(MaxNameLength)
            .arg(MaxEmailLength);
    // A form of its own, so that the required fields of the new user form cannot block cancelling.
    body += QStringLiteral("<form method=\"post\" action=\"/auth/native\">") + hiddenCallback +
            QStringLiteral("<button type=\"submit\" name=\"action\" value=\"cancel\">Cancel</button></form>"
                           "</div>");
    // Both blocks stay hidden until AfterChoiceScript shows one of them. It finds them, and the
    // parts it hides, by the ids heading, choose, handed and cancelled, which must stay the same
    // in both places.
    body += QStringLiteral(
        "<div id=\"handed\" hidden><h1>Go back to Dropvane</h1><p>Your browser now hands the sign-in to "
        "Dropvane. If it asks whether to open the link (Chromium: \u201cOpen xdg-open?\u201d), choose "
        "Open. Then go back to Dropvane and answer its question to finish signing in. You can close this "
        "tab.</p></div>"
        "<div id=\"cancelled\" hidden><h1>Go back to Dropvane</h1><p>The sign-in was cancelled. You can "
        "close this tab.</p></div>");
    body += QStringLiteral("<script>%1</script></body></html>").arg(QLatin1String(AfterChoiceScript));
    HttpResponse r = html(status, body);
    // The policy from htmlResponse() allows no script and has to be replaced, not joined by a
    // second header: browsers enforce every policy they receive, so the stricter one would still
    // block the script. The pages returned earlier keep it.
    for (auto &header : r.headers) {
        if (header.first == "Content-Security-Policy") {
            header.second = scriptPolicy();
        }
    }
    return r;
}

} // namespace devservice
