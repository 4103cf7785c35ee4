/*
 * Soaks the upload engine: run() writes random files, sends them through the queue, session and
 * curl transport to an in-process devservice that injects faults, then retries what failed with
 * the faults off. Afterwards it compares the service's stored copies with the originals and
 * searches the captured output for the token. The findings go into a Report, which passed() turns
 * into one verdict. Waiting happens in drain(), which runs nested event loops while a manual clock
 * lets virtual delays pass at once. Captured Qt messages go through one file-wide pointer, so two
 * runs must not overlap.
 */
#include "FaultSoak.h"

#include "DevService.h"
#include "platform/Clock.h"
#include "platform/CurlTransport.h"
#include "platform/NetworkMonitor.h"
#include "platform/Notifier.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "queue/UploadQueue.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"
#include "upload/UploadManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include <unistd.h>

namespace dropvane::soak {

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Resident memory in KiB, or 0 when it cannot be read; passed() takes a baseline of 0 as "not
// measured" and skips the growth check.
qint64 residentKib() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field of statm counts resident pages, not bytes: 2560 pages of 4096 bytes give
    // 10240 KiB.
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) / 1024 : 0;
}

// Everything Qt logs during the run, to look for the token in it.
QStringList *capturedOutput = nullptr;
// A Qt message handler is a plain function and cannot capture, hence the pointer above. While
// installed it passes nothing on, so messages are collected instead of printed.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (capturedOutput) {
        capturedOutput->append(message);
    }
}

// The failure texts the engine itself gives for the injected faults.
bool isEngineMessage(const QString &message) {
    // These match whole texts, while the prefixes below admit messages whose tail varies. A
    // reworded engine message must be changed here too, or the run fails with it listed as
    // unexpected.
    static const QSet<QString> exact{
        QStringLiteral("Session expired - please sign in again"),
        QStringLiteral("Injected failure"), // the 422's message, shown as the service gave it
        QStringLiteral("Invalid request"),
        QStringLiteral("Upload timed out - try again"),
        QStringLiteral("No internet connection"),
        QStringLiteral("Invalid response from server"),
    };
    return exact.contains(message) || message.startsWith(QLatin1String("Server error (")) ||
           message.startsWith(QLatin1String("Network error: ")) ||
           message.startsWith(QLatin1String("The server's answer could not be read"));
}

// The zero-padded index keeps names unique, which run() needs because it matches stored copies to
// originals by name. Index 7 gives "doc-0007.png", since 7 % 5 picks the third extension.
QString fileName(int index, bool chunked) {
    static const QStringList extensions{QStringLiteral("pdf"), QStringLiteral("txt"), QStringLiteral("png"),
                                        QStringLiteral("jpg"), QStringLiteral("docx")};
    return QStringLiteral("%1-%2.%3")
        .arg(chunked ? QStringLiteral("big") : QStringLiteral("doc"))
        .arg(index, 4, 10, QLatin1Char('0'))
        .arg(extensions[index % extensions.size()]);
}

// Writes in blocks of at most 1 MiB, refilled each time so that blocks do not repeat: 2.5 MiB goes
// out as 1, 1 and 0.5. Size 0 leaves an empty file and still succeeds; a short write returns
// false.
bool writeRandomFile(const QString &path, qint64 size, QRandomGenerator &random) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray block(qMin<qint64>(size, MiB), Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        const qsizetype n = qsizetype(qMin<qint64>(left, block.size()));
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block.constData(), n) != n) {
            return false;
        }
    }
    return true;
}

// Runs the event loop until nothing is held, waiting or sending, or the time
// is up; calls `progress` about every 50 ms.
bool drain(UploadQueue &queue, int timeoutSeconds, const std::function<void()> &progress) {
    QElapsedTimer clock;
    clock.start();
    while (queue.activeCount() > 0) {
        if (clock.elapsed() > timeoutSeconds * 1000LL) {
            return false;
        }
        // A fresh loop per turn: a change of the busy state ends it early, and the timer bounds
        // the wait so that the deadline and `progress` still get their turn when nothing changes.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        QObject::connect(&queue, &UploadQueue::isBusyChanged, &loop, &QEventLoop::quit);
        loop.exec();
        progress();
    }
    return true;
}

} // namespace

// Failures during the fault phase do not count against the run as long as their texts are known
// and the retry completes every file. Memory may grow by at most 10 MiB from the baseline to the
// end.
bool Report::passed() const {
    return error.isEmpty() && stuck == 0 && unexpectedMessages.isEmpty() && completeAfterRetry == files &&
           missingCopies == 0 && differingCopies == 0 && !tokenInOutput &&
           (rssAfter100Kib == 0 || rssEndKib - rssAfter100Kib <= 10 * 1024);
}

Report run(const Options &options) {
    Report report;
    report.files = options.files;
    const QDir work(options.workFolder);
    if (!work.mkpath(QStringLiteral("files")) || !work.mkpath(QStringLiteral("service"))) {
        report.error = QStringLiteral("cannot create the work folders");
        return report;
    }

    // Mostly small files, a few of up to 4 MiB, and the chunked ones spread out.
    QRandomGenerator random(options.seed);
    QList<QUrl> urls;
    QHash<QString, QString> pathOfName;
    // Spacing of the chunked files: 200 files with 10 chunked give 20, so indexes 10, 30, ... 190
    // are chunked. With 25 and 10 the spacing rounds down to 2, and the `i / chunkedEvery` test
    // below stops after index 19, the tenth.
    const int chunkedEvery = options.chunkedFiles > 0 ? qMax(1, options.files / options.chunkedFiles) : 0;
    for (int i = 0; i < options.files; ++i) {
        const bool chunked = chunkedEvery > 0 && i % chunkedEvery == chunkedEvery / 2 &&
                             i / chunkedEvery < options.chunkedFiles;
        // Chunked files take 21 MiB up to just under 26; of the others about 5 in 100 take 1 MiB
        // up to just under 4, and the rest stay under 200 KiB and may be empty.
        const qint64 size = chunked                   ? 21 * MiB + random.bounded(5 * MiB)
                            : random.bounded(100) < 5 ? MiB + random.bounded(3 * MiB)
                                                      : random.bounded(200 * 1024);
        const QString name = fileName(i, chunked);
        const QString path = work.filePath(QStringLiteral("files/") + name);
        if (!writeRandomFile(path, size, random)) {
            report.error = QStringLiteral("cannot write the files");
            return report;
        }
        urls.append(QUrl::fromLocalFile(path));
        pathOfName.insert(name, path);
    }

    devservice::DevService service(work.filePath(QStringLiteral("service")));
    service.setRecording(false); // bodies would pile up in memory
    if (!service.listen()) {
        report.error = QStringLiteral("the devservice could not listen");
        return report;
    }
    // Drawn from the same seeded generator as the files, so an extra draw before this point
    // changes the token too. Hex digits and "soak" are plain ASCII, so the QString below holds the
    // same characters.
    const QByteArray tokenBytes =
        QByteArray::number(random.generate64(), 16) + "soak" + QByteArray::number(random.generate64(), 16);
    const QString token = QString::fromLatin1(tokenBytes);
    service.addToken(tokenBytes);

    // Every request goes to the in-process devservice (URLs and headers as built), past any
    // proxy of the environment, with a short idle timeout.
    CurlTransport network;
    network.setConnectTo(service.baseUrl());
    network.setProxyFromEnvironment(false);
    network.setIdleTimeoutOverride(std::chrono::milliseconds(options.clientTimeoutMs));
    ManualClock clock;
    // Virtual time: whatever waits (piece retries, the summary's quiet period) passes at once.
    QObject::connect(&clock, &ManualClock::timerScheduled, &clock, [&clock] {
        // Queued, so that time advances from the event loop and not inside the call that is still
        // scheduling its timer. An earlier advance may already have fired this timer, hence the
        // check for pending ones.
        QMetaObject::invokeMethod(
            &clock,
            [&clock] {
                if (clock.pendingCount() > 0) {
                    clock.advance(clock.nextDelay());
                }
            },
            Qt::QueuedConnection);
    });
    FakeNetworkMonitor monitor;
    UploadManager manager(network, monitor, clock);
    InMemorySecretStore secrets;
    KeychainManager keychain(secrets);
    UserDefaults defaults(UserDefaults::standardSuite, work.filePath(QStringLiteral("settings")));
    UserDefaults sharedDefaults(UserDefaults::sharedSuite, work.filePath(QStringLiteral("settings")));
    RecordingWorkspace workspace;
    // The id 1 has to agree in the account list, `currentAccount` and the token's key, so that the
    // session finds this account with its token.
    defaults.setData(
        QStringLiteral("accounts"),
        Account::encodeList({{1, QStringLiteral("Soak"), QStringLiteral("soak@dropvane.test")}}));
    defaults.setInteger(QStringLiteral("currentAccount"), 1);
    keychain.save(token, SessionStore::tokenKey(1));

    QStringList output;
    // Set before the handler is installed and cleared only after it is removed, so the handler
    // never writes to a list that is gone.
    capturedOutput = &output;
    const QtMessageHandler previousHandler = qInstallMessageHandler(captureMessage);
    {
        SessionStore session(
            SessionStore::Dependencies{keychain, defaults, sharedDefaults, network, workspace, clock});
        // The session's diagnostics join Qt's messages in one list, so the token search at the end
        // covers both.
        session.setDiagnosticSink([&output](const QString &line) { output.append(line); });
        RecordingNotifier notifier;
        UploadQueue queue(UploadQueue::Dependencies{manager, session, notifier, clock});

        // In force before the first file is queued, so that the earliest uploads can meet faults
        // too.
        service.setRandomFaults(options.seed, options.faultRate, options.delayMs, "/api/v1/uploads");
        QElapsedTimer timer;
        timer.start();
        queue.enqueue(urls);
        const auto finished = [&queue] {
            return std::count_if(queue.items().begin(), queue.items().end(),
                                 [](const UploadQueue::Item &item) { return item.state.isFinished(); });
        };
        // The result is not needed here: items left unfinished at the deadline are counted as
        // stuck below.
        drain(queue, options.drainTimeoutSeconds, [&] {
            // The memory baseline waits for 100 finished items, or all of them in a smaller run,
            // so that start-up allocations are not taken for growth.
            if (report.rssAfter100Kib == 0 && finished() >= qMin(100, options.files)) {
                report.rssAfter100Kib = residentKib();
            }
        });
        report.faultSeconds = timer.elapsed() / 1000.0;
        report.faultsInjected = service.randomFaultCount();

        QList<QUuid> failed;
        for (const UploadQueue::Item &item : queue.items()) {
            switch (item.state.kind) {
            case UploadQueue::State::Kind::complete:
                ++report.complete;
                break;
            case UploadQueue::State::Kind::failed:
                ++report.failed;
                ++report.failures[item.state.message];
                if (!isEngineMessage(item.state.message)) {
                    report.unexpectedMessages.append(item.state.message);
                }
                // Ids are gathered first and retried after the loop, so the items are not changed
                // while being walked.
                failed.append(item.id);
                break;
            default:
                ++report.stuck;
            }
        }

        // The faults stop; every failed item is tried again.
        service.setRandomFaults(options.seed, 0, 0, {});
        timer.restart();
        for (const QUuid &id : failed) {
            queue.retry(id);
        }
        if (!drain(queue, options.drainTimeoutSeconds, [] {})) {
            report.stuck +=
                int(std::count_if(queue.items().begin(), queue.items().end(),
                                  [](const UploadQueue::Item &item) { return item.state.isActive(); }));
        }
        report.retrySeconds = timer.elapsed() / 1000.0;
        // Counts completions of both phases, which is why passed() compares it with the number of
        // all files.
        report.completeAfterRetry = queue.completedCount();
        // Read while the queue and session still exist, as they did for the baseline, so the two
        // figures compare.
        report.rssEndKib = residentKib();
        // Let the last answers reach their waiters before the queue and session go.
        QCoreApplication::processEvents();
    }
    // Restored only after the block has destroyed the queue and session, so that messages from
    // their destructors are searched as well.
    qInstallMessageHandler(previousHandler);
    capturedOutput = nullptr;
    report.tokenInOutput = std::any_of(output.begin(), output.end(),
                                       [&token](const QString &line) { return line.contains(token); });

    // Every stored copy holds exactly its file's bytes, and every file has one.
    QSet<QString> stored;
    for (const auto &[id, name] : service.storedUploads()) {
        QFile copy(service.storedFilePath(id));
        // A name that was never generated yields an empty path, which does not open, so such an
        // upload counts as differing.
        QFile original(pathOfName.value(name));
        if (!copy.open(QIODevice::ReadOnly) || !original.open(QIODevice::ReadOnly) ||
            copy.readAll() != original.readAll()) {
            ++report.differingCopies;
        }
        // Added even when the bytes differ, so that a bad copy is reported as differing and not as
        // missing too.
        stored.insert(name);
    }
    for (auto it = pathOfName.constBegin(); it != pathOfName.constEnd(); ++it) {
        if (!stored.contains(it.key())) {
            ++report.missingCopies;
        }
    }
    return report;
}

} // namespace dropvane::soak
