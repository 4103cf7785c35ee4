#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace dropvane::soak {

// Files of mixed sizes through the real queue, session and upload engine
// against an in-process devservice that injects seeded faults on the upload
// requests; then the faults stop and every failed item is retried. Time is
// virtual (retry waits pass at once); the client's idle timeout is shortened
// so that the injected delays run past it.
struct Options {
    int files = 1000;
    int chunkedFiles = 3; // of them, 21 to 26 MiB, sent in pieces
    quint32 seed = 1;
    double faultRate = 0.2;    // of upload requests
    int clientTimeoutMs = 400; // instead of the minutes of the real timeouts
    int delayMs = 1200;        // the injected delay, past the timeout
    int drainTimeoutSeconds = 600;
    QString workFolder; // files, service data and settings go here
};

struct Report {
    int files = 0;
    int faultsInjected = 0;
    int complete = 0;               // after the faults
    int failed = 0;                 // after the faults
    int stuck = 0;                  // neither complete nor failed at the end of a round
    QMap<QString, int> failures;    // message -> count, after the faults
    QStringList unexpectedMessages; // failure texts that are none of the engine's own
    int completeAfterRetry = 0;
    int missingCopies = 0;   // files without a stored copy at the end
    int differingCopies = 0; // stored copies whose bytes differ from the file
    bool tokenInOutput = false;
    qint64 rssAfter100Kib = 0;
    qint64 rssEndKib = 0;
    double faultSeconds = 0;
    double retrySeconds = 0;
    QString error; // set when the run could not be set up

    bool passed() const;
};

Report run(const Options &options);

} // namespace dropvane::soak
