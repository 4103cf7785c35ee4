// Uploads one file to a loopback devservice through UploadManager, or with
// --idle does the same setup and uploads nothing, so that the difference
// between the two runs is what the upload itself costs. Prints the in-process
// time of the upload, the CPU time the process used in all and while the
// upload ran (no start-up in it), and its peak resident memory (VmHWM) at exit. With --progress each upload reports its progress
// through the queue's throttle, as a row of the dropper would.

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/NetworkMonitor.h"
#include "queue/ProgressThrottle.h"
#include "upload/UploadManager.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "BenchSupport.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/resource.h>

using dropvane::bench::LoopbackTransport;
using dropvane::bench::printable;

namespace {

constexpr int timeoutSeconds = 120;

// Peak resident set of this process in KiB, or -1 when /proc cannot tell.
qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// CPU time (user and system) of this process so far, in milliseconds.
double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Outcome {
    std::optional<dropvane::UploadResponse> response;
    QString failure;
    bool done = false;
};

// QCoro::waitFor never returns when the task throws (its helper keeps the
// exception and never quits the loop), so the outcome is caught here instead.
// The loop ends when the last of `pending` uploads is done.
QCoro::Task<void> uploadOnce(dropvane::UploadManager &manager, QString path, QString token, Outcome &outcome,
                             int &pending, bool withProgress, qint64 &published) {
    dropvane::UploadControl control;
    std::shared_ptr<dropvane::ProgressThrottle> throttle;
    if (withProgress) {
        throttle = std::make_shared<dropvane::ProgressThrottle>(
            dropvane::SystemClock::shared(), dropvane::ProgressThrottle::defaultInterval,
            [&published](const dropvane::UploadProgress &) { ++published; });
        control.progress = [throttle](const dropvane::UploadProgress &p) { throttle->offer(p); };
    }
    try {
        outcome.response = co_await manager.upload(QUrl::fromLocalFile(path), token, std::nullopt, control);
    } catch (const std::exception &e) {
        outcome.failure = dropvane::describe(e);
    }
    outcome.done = true;
    if (--pending == 0) {
        QCoreApplication::exit(0);
    }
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
    const QCommandLineOption fileOption(QStringLiteral("file"),
                                        QStringLiteral("File to upload; given several times, all at once."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption idleOption(QStringLiteral("idle"),
                                        QStringLiteral("Set up, but upload nothing."));
    const QCommandLineOption progressOption(QStringLiteral("progress"),
                                            QStringLiteral("Follow each upload's progress, throttled."));
    parser.addHelpOption();
    parser.addOptions({serverOption, tokenOption, fileOption, idleOption, progressOption});
    parser.process(app);

    const QUrl server(parser.value(serverOption));
    const bool idle = parser.isSet(idleOption);
    if (!server.isValid() || server.host() != QStringLiteral("127.0.0.1") || !parser.isSet(tokenOption) ||
        (!idle && !parser.isSet(fileOption))) {
        std::fprintf(stderr,
                     "usage: %s --server http://127.0.0.1:PORT/ --token-file FILE (--file FILE | --idle)\n",
                     argv[0]);
        return 2;
    }
    QFile tokenFile(parser.value(tokenOption));
    if (!tokenFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the token file\n");
        return 2;
    }
    const QString token = QString::fromUtf8(tokenFile.readLine().trimmed());

    LoopbackTransport network(server);
    dropvane::FakeNetworkMonitor monitor;
    dropvane::UploadManager manager(network, monitor, dropvane::SystemClock::shared());

    double elapsedMs = 0;
    double uploadCpuMs = 0;
    qint64 published = 0;
    if (!idle) {
        const QStringList paths = parser.values(fileOption);
        std::vector<Outcome> outcomes(paths.size());
        int pending = int(paths.size());
        // A stuck transfer must not stall the whole run.
        QTimer::singleShot(std::chrono::seconds(timeoutSeconds), &app, [&outcomes] {
            for (Outcome &outcome : outcomes) {
                if (!outcome.done) {
                    outcome.failure = QStringLiteral("no answer within %1 s").arg(timeoutSeconds);
                }
            }
            QCoreApplication::exit(0);
        });
        const auto start = std::chrono::steady_clock::now();
        const double cpuAtStart = cpuMilliseconds();
        std::vector<QCoro::Task<void>> tasks;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            tasks.push_back(uploadOnce(manager, paths[i], token, outcomes[size_t(i)], pending,
                                       parser.isSet(progressOption), published));
        }
        if (pending > 0) {
            app.exec();
        }
        elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        uploadCpuMs = cpuMilliseconds() - cpuAtStart;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const Outcome &outcome = outcomes[size_t(i)];
            if (!outcome.response) {
                std::fprintf(stderr, "upload failed: %s\n", printable(outcome.failure, token).constData());
                return 1;
            }
            if (outcome.response->upload.size != QFileInfo(paths[i]).size()) {
                std::fprintf(stderr, "the service stored %lld bytes, not the whole file\n",
                             static_cast<long long>(outcome.response->upload.size));
                return 1;
            }
        }
    }
    std::printf("elapsed_ms=%.3f vmhwm_kib=%lld cpu_ms=%.1f upload_cpu_ms=%.1f progress_updates=%lld\n",
                elapsedMs, static_cast<long long>(peakResidentKiB()), cpuMilliseconds(), uploadCpuMs,
                static_cast<long long>(published));
    return 0;
}
