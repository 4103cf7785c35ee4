// Drops one folder of small files on the real UploadQueue, signed in through a
// real SessionStore, with every request sent to a loopback devservice. Prints
// how long enqueue() took and how long the queue stayed busy, so that the cost
// per item can be compared across folder sizes.

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/NetworkMonitor.h"
#include "platform/Notifier.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "queue/UploadQueue.h"
#include "service/KeychainManager.h"
#include "session/SessionRecords.h"
#include "session/SessionStore.h"
#include "upload/UploadManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

#include <sys/resource.h>

using dropvane::bench::LoopbackTransport;
using dropvane::bench::printable;

namespace {

constexpr int warmUpFiles = 12;
constexpr int sessionTimeoutSeconds = 20;
constexpr int drainTimeoutSeconds = 100;
// The devservice creates the token file's user first, so a fresh data folder gives it id 1.
constexpr int accountId = 1;
// Stored under another name than the devservice's, so that the refresh of the
// account shows that the token was accepted.
const QString placeholderName = QStringLiteral("Queue bench");
const QString serviceUserName = QStringLiteral("Token file user");

// `count` small accepted files in a new folder, each of `bytes` bytes (at least
// the PDF header); false when one cannot be written.
bool makeFolder(const QString &path, int count, qsizetype bytes = 0) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    QByteArray content = QByteArrayLiteral("%PDF-1.4\n");
    if (bytes > content.size()) {
        content.append(QByteArray(bytes - content.size(), 'x'));
    }
    for (int i = 0; i < count; ++i) {
        QFile file(QStringLiteral("%1/doc-%2.pdf").arg(path).arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            return false;
        }
    }
    return true;
}

// Runs the event loop until `done` holds after a quit, or the timeout passes; returns `done()`.
bool runUntil(const std::function<bool()> &done, int timeoutSeconds,
              const std::function<void(QEventLoop &)> &connectQuit) {
    QEventLoop loop;
    bool timedOut = false;
    connectQuit(loop);
    QTimer::singleShot(std::chrono::seconds(timeoutSeconds), &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    while (!done() && !timedOut) {
        loop.exec();
    }
    return done();
}

struct Drain {
    double enqueueMs = 0;
    double drainMs = 0;
    double cpuMs = 0; // user and system time of the process over the drain
    bool finished = false;
};

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Enqueues the folder and waits for the queue to go idle; the clock runs from
// just before enqueue() to the isBusyChanged that ends it.
Drain drainFolder(dropvane::UploadQueue &queue, const QString &folder, int timeoutSeconds) {
    Drain result;
    QEventLoop loop;
    std::chrono::steady_clock::time_point idleAt;
    bool idle = false;
    QObject::connect(&queue, &dropvane::UploadQueue::isBusyChanged, &loop, [&] {
        if (!queue.isBusy()) {
            idleAt = std::chrono::steady_clock::now();
            idle = true;
            loop.quit();
        }
    });
    QTimer::singleShot(std::chrono::seconds(timeoutSeconds), &loop, &QEventLoop::quit);
    const QList<QUrl> urls{QUrl::fromLocalFile(folder)};
    const double cpuAtStart = processCpuMs();
    const auto start = std::chrono::steady_clock::now();
    queue.enqueue(urls);
    const auto enqueued = std::chrono::steady_clock::now();
    if (!idle) {
        loop.exec();
    }
    result.cpuMs = processCpuMs() - cpuAtStart;
    result.enqueueMs = std::chrono::duration<double, std::milli>(enqueued - start).count();
    result.finished = idle;
    if (idle) {
        result.drainMs = std::chrono::duration<double, std::milli>(idleAt - start).count();
    }
    return result;
}

// Prints how many items did not complete, and the first reason, then returns 1.
int reportIncomplete(const dropvane::UploadQueue &queue, int expected, const QString &token,
                     const char *what) {
    int failed = 0;
    QString firstMessage;
    for (const dropvane::UploadQueue::Item &item : queue.items()) {
        if (item.state.kind == dropvane::UploadQueue::State::Kind::failed) {
            if (failed++ == 0) {
                firstMessage = item.state.message;
            }
        }
    }
    std::fprintf(stderr, "%s: %d of %d items complete (%lld items, %d failed; first failure: %s)\n", what,
                 queue.completedCount(), expected, static_cast<long long>(queue.items().size()), failed,
                 printable(firstMessage, token).constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("Devservice base URL."),
                                          QStringLiteral("URL"));
    const QCommandLineOption tokenOption(QStringLiteral("token-file"),
                                         QStringLiteral("File whose first line is the bearer token."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption filesOption(QStringLiteral("files"),
                                         QStringLiteral("Number of files in the dropped folder."),
                                         QStringLiteral("N"));
    const QCommandLineOption workOption(QStringLiteral("work"),
                                        QStringLiteral("Folder under which the files and settings are made."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption bytesOption(QStringLiteral("file-bytes"),
                                         QStringLiteral("Size of each dropped file (default: a 9-byte PDF header)."),
                                         QStringLiteral("BYTES"));
    parser.addHelpOption();
    parser.addOptions({serverOption, tokenOption, filesOption, workOption, bytesOption});
    parser.process(app);

    const QUrl server(parser.value(serverOption));
    bool countOk = false;
    const int count = parser.value(filesOption).toInt(&countOk);
    if (!server.isValid() || server.host() != QStringLiteral("127.0.0.1") || !parser.isSet(tokenOption) ||
        !countOk || count < 1 || count > 100000) {
        std::fprintf(stderr,
                     "usage: %s --server http://127.0.0.1:PORT/ --token-file FILE --files N [--work DIR]\n",
                     argv[0]);
        return 2;
    }
    QFile tokenFile(parser.value(tokenOption));
    if (!tokenFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the token file\n");
        return 2;
    }
    const QString token = QString::fromUtf8(tokenFile.readLine().trimmed());
    bool bytesOk = true;
    const qsizetype fileBytes = parser.isSet(bytesOption) ? parser.value(bytesOption).toLongLong(&bytesOk) : 0;
    if (!bytesOk || fileBytes < 0 || fileBytes > 1024 * 1024) {
        std::fprintf(stderr, "--file-bytes must be 0..1048576\n");
        return 2;
    }

    const QString parent = parser.isSet(workOption) ? parser.value(workOption) : QDir::tempPath();
    QTemporaryDir work(QDir(parent).filePath(QStringLiteral("queue-XXXXXX")));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 2;
    }
    const QString folder = work.filePath(QStringLiteral("dropped"));
    const QString warmUpFolder = work.filePath(QStringLiteral("warm-up"));
    if (!makeFolder(folder, count, fileBytes) || !makeFolder(warmUpFolder, warmUpFiles, fileBytes)) {
        std::fprintf(stderr, "cannot create the files\n");
        return 2;
    }

    LoopbackTransport network(server);
    dropvane::Clock &clock = dropvane::SystemClock::shared();
    dropvane::FakeNetworkMonitor monitor;
    dropvane::UploadManager manager(network, monitor, clock);

    dropvane::InMemorySecretStore secrets;
    dropvane::KeychainManager keychain(secrets);
    const QString settings = work.filePath(QStringLiteral("settings"));
    dropvane::UserDefaults defaults(dropvane::UserDefaults::standardSuite, settings);
    dropvane::UserDefaults sharedDefaults(dropvane::UserDefaults::sharedSuite, settings);
    dropvane::RecordingWorkspace workspace;
    // A signed-in account as an earlier run would have left it, so that the store restores it.
    const QList<dropvane::Account> stored{
        {accountId, placeholderName, QStringLiteral("queue-bench@dropvane.test")}};
    defaults.setData(QStringLiteral("accounts"), dropvane::Account::encodeList(stored));
    defaults.setInteger(QStringLiteral("currentAccount"), accountId);
    keychain.save(token, dropvane::SessionStore::tokenKey(accountId));

    dropvane::SessionStore session(
        dropvane::SessionStore::Dependencies{keychain, defaults, sharedDefaults, network, workspace, clock});
    session.setDiagnosticSink([&token](const QString &line) {
        std::fprintf(stderr, "session: %s\n", printable(line, token).constData());
    });
    // The restore asks the devservice for the user; its answer renames the account.
    // Files handed over earlier would wait for the spaces' answer, outside the measure.
    const auto refreshed = [&session] {
        return !session.accounts().isEmpty() && session.accounts().first().name == serviceUserName &&
               !session.isChoosingSpace();
    };
    const bool signedIn = runUntil(refreshed, sessionTimeoutSeconds, [&session](QEventLoop &loop) {
        QObject::connect(&session, &dropvane::SessionStore::accountsChanged, &loop, &QEventLoop::quit);
        QObject::connect(&session, &dropvane::SessionStore::choosingSpaceChanged, &loop, &QEventLoop::quit);
    });
    if (!signedIn || !session.currentAccountId() || !session.token()) {
        std::fprintf(stderr, "the session was not restored: the devservice did not confirm the token\n");
        return 1;
    }

    dropvane::RecordingNotifier notifier;
    const dropvane::UploadQueue::Dependencies deps{manager, session, notifier, clock};

    // Connections, the first requests and the spaces request the restore sends
    // after the user are paid for here, not by the first figure.
    {
        dropvane::UploadQueue warmUp(deps);
        const Drain warm = drainFolder(warmUp, warmUpFolder, sessionTimeoutSeconds);
        if (!warm.finished || warmUp.completedCount() != warmUpFiles) {
            return reportIncomplete(warmUp, warmUpFiles, token, "warm-up");
        }
    }

    dropvane::UploadQueue queue(deps);
    const Drain run = drainFolder(queue, folder, drainTimeoutSeconds);
    if (!run.finished) {
        std::fprintf(stderr, "the queue was still busy after %d s\n", drainTimeoutSeconds);
        return reportIncomplete(queue, count, token, "queue");
    }
    if (queue.completedCount() != count) {
        return reportIncomplete(queue, count, token, "queue");
    }
    std::printf("files=%d enqueue_ms=%.3f drain_ms=%.3f per_item_ms=%.4f cpu_ms=%.1f\n", count, run.enqueueMs,
                run.drainMs, run.drainMs / count, run.cpuMs);
    return 0;
}
