#include "DemoAccount.h"
#include "DevService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler writes to end 1 and the notifier in main() watches end 0. Global because a signal
// handler gets no context argument.
int g_signalPipe[2] = {-1, -1};

// Only async-signal-safe work here; the event loop picks the byte up and quits.
void onTerminationSignal(int) {
    // The value does not matter; that end 0 becomes readable is the message.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

bool installSignalHandlers() {
    // The pair must exist before the handlers are installed, or an early signal would write to
    // descriptor -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    // Lets system calls interrupted by the signal resume where the platform supports it, instead
    // of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

QString defaultDataDir() {
    // This location includes the application name, so main() must set the name before calling
    // here.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::temp().filePath(QStringLiteral("dropvane-devservice"));
    return dir;
}

// One token per line; blank lines and lines starting with '#' are skipped.
bool readTokens(const QString &path, QList<QByteArray> *tokens) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // Trimming comes before the test, so CRLF files work and an indented '#' line also counts
        // as a comment.
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            tokens->append(line);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dropvane-devservice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Loopback stand-in for the document service's upload API, for tests and development."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (default 0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"), QStringLiteral("Directory for stored uploads."), QStringLiteral("DIR"));
    const QCommandLineOption tokenOption(QStringLiteral("token-file"),
                                         QStringLiteral("File with one valid bearer token per line."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption recordOption(
        QStringLiteral("record"), QStringLiteral("Keep received requests and log their request lines."));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Create the demo user demo@dropvane.test with two spaces if it does not exist."));
    const QCommandLineOption releaseOption(
        QStringLiteral("release-version"),
        QStringLiteral("Version announced by /releases/linux.json (default: this build's version; "
                       "empty: no release, the feed answers 404)."),
        QStringLiteral("V"));
    const QCommandLineOption delayOption(
        QStringLiteral("delay"),
        QStringLiteral("Hold the answers to requests whose target contains TEXT for MS milliseconds, "
                       "e.g. /api/v1/spaces=4000 (a slow service; repeatable)."),
        QStringLiteral("TEXT=MS"));
    parser.addOptions(
        {portOption, dataOption, tokenOption, recordOption, seedOption, releaseOption, delayOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "devservice: invalid --port\n");
        return 2;
    }

    const QString dataDir = parser.isSet(dataOption) ? parser.value(dataOption) : defaultDataDir();
    if (!QDir().mkpath(dataDir)) {
        std::fprintf(stderr, "devservice: cannot create the data directory\n");
        return 2;
    }

    QList<QByteArray> tokens;
    if (parser.isSet(tokenOption) && !readTokens(parser.value(tokenOption), &tokens)) {
        std::fprintf(stderr, "devservice: cannot read the token file\n");
        return 2;
    }
    devservice::DevService service(dataDir);
    if (!service.accounts().isOpen()) {
        std::fprintf(stderr, "devservice: %s\n", service.accounts().errorString().toLocal8Bit().constData());
        return 1;
    }
    if (!tokens.isEmpty()) {
        const std::optional<qint64> owner = service.accounts().ensureUser(
            QStringLiteral("Token file user"), QStringLiteral("token-file@dropvane.test"));
        for (const QByteArray &token : std::as_const(tokens)) {
            if (!owner || !service.accounts().storeToken(*owner, token)) {
                std::fprintf(stderr, "devservice: cannot store the token file's tokens\n");
                return 1;
            }
        }
    }
    if (parser.isSet(releaseOption))
        service.setReleaseVersion(parser.value(releaseOption));
    for (const QString &delay : parser.values(delayOption)) {
        const qsizetype at = delay.lastIndexOf(QLatin1Char('='));
        bool msOk = false;
        const int ms = at > 0 ? delay.mid(at + 1).toInt(&msOk) : 0;
        if (!msOk || ms < 0) {
            std::fprintf(stderr, "devservice: invalid --delay (TEXT=MS)\n");
            return 2;
        }
        devservice::Fault fault;
        fault.kind = devservice::Fault::Kind::Delay;
        fault.pathContains = delay.left(at).toUtf8();
        fault.delayMs = ms;
        fault.count = std::numeric_limits<int>::max(); // every such request
        service.injectFault(fault);
    }
    const bool seed = parser.isSet(seedOption);
    if (seed && !devservice::seedDemoAccount(service.accounts())) {
        std::fprintf(stderr, "devservice: cannot create the demo user\n");
        return 1;
    }
    const bool record = parser.isSet(recordOption);
    service.setRecording(record);
    if (record) {
        // Request lines only: headers would include the bearer token.
        QObject::connect(&service, &devservice::DevService::requestRecorded, &service, [&service] {
            const devservice::RecordedRequest r = service.requests().constLast();
            std::fprintf(stderr, "devservice: %s %s (%lld bytes)\n", r.method.constData(),
                         r.target.constData(), static_cast<long long>(r.body.size()));
            // Nothing reads the list in this process; keeping 100 MiB bodies around would only leak.
            service.clearRequests();
        });
    }

    if (!installSignalHandlers()) {
        std::fprintf(stderr, "devservice: cannot install signal handlers\n");
        return 1;
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    if (!service.listen(quint16(port))) {
        std::fprintf(stderr, "devservice: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("devservice listening on %s\n", service.baseUrl().toString().toUtf8().constData());
    // Tokens come from the browser sign-in; the demo user's is never printed.
    const QByteArray signIn = service.baseUrl().toString().toUtf8() +
                              "auth/native?callback=" + devservice::SignInPage::CallbackScheme +
                              "://callback";
    if (seed)
        std::printf("seeded demo user %s; sign in at %s\n", devservice::DemoAccount::Email,
                    signIn.constData());
    else if (tokens.isEmpty())
        std::fprintf(stderr, "devservice: no token file; sign in at %s for a token\n", signIn.constData());
    std::fflush(stdout);

    const int rc = app.exec();
    service.close();
    return rc;
}
