// The bar of a throttled upload: the engine over the real transport and
// devservice, behind a relay that takes the client's bytes slowly and holds
// the service's answers, so the client's kernel keeps megabytes the service
// has not seen yet and the answer comes well after the last byte.
#include "PacedProxy.h"
#include "UploadManagerFixture.h"

#include <QElapsedTimer>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

namespace {

// One report as the engine gave it, with what the relay had taken by then.
struct Seen {
    UploadProgress progress;
    qint64 relayTook = 0;
    qint64 relayMayHold = 0;
    qint64 at = 0; // ms since the upload started
};

} // namespace

class TestUploadProgress : public UploadManagerFixture {
    Q_OBJECT

    // Uploads `size` bytes through a relay taking `bytesPerSecond` and holding
    // each answer `hold`, and checks every report against what the relay took.
    void throttledUpload(qint64 size, qint64 bytesPerSecond, std::chrono::milliseconds hold) {
        PacedProxy relay({m_service->baseUrl(), bytesPerSecond, hold});
        QVERIFY(relay.listen());
        m_network->setTarget(relay.origin());

        QList<Seen> seen;
        const QString path = writeSparseFile(*m_files, "doc.pdf", size);
        QElapsedTimer clock;
        UploadControl control;
        control.progress = [&](const UploadProgress &p) {
            seen.append({p, relay.taken(), relay.unreadAtMost(), clock.elapsed()});
        };
        clock.start();
        const auto outcome = outcomeOf(
            m_manager->upload(QUrl::fromLocalFile(path), QString::fromLatin1(token), std::nullopt, control));
        const qint64 answered = clock.elapsed();
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
        QCOMPARE(storedBytes(outcome.value->upload.id).size(), size);
        QVERIFY(seen.size() >= 3);

        qint64 furthestAhead = 0;
        std::optional<qint64> allTakenAt;
        double bar = -1.0;
        for (const Seen &s : seen) {
            if (s.progress.hashing) {
                continue;
            }
            QCOMPARE(s.progress.total, size);
            // Never more than the relay read, or could hold for reading: what
            // the client's kernel still has is not counted.
            furthestAhead = std::max(furthestAhead, s.progress.sent - s.relayTook);
            QVERIFY2(
                s.progress.sent <= s.relayTook + s.relayMayHold,
                qPrintable(QStringLiteral("%1 KiB reported, the relay took %2 KiB (may hold %3 KiB) at %4 ms")
                               .arg(s.progress.sent / 1024)
                               .arg(s.relayTook / 1024)
                               .arg(s.relayMayHold / 1024)
                               .arg(s.at)));
            const double shown = barFraction(s.progress);
            QVERIFY(shown >= bar);
            QVERIFY(shown < 1.0);
            bar = shown;
            if (s.progress.sent == size && !allTakenAt) {
                allTakenAt = s.at;
            }
        }
        // The bar got to where it waits for the answer, and waited there.
        QVERIFY(allTakenAt);
        QCOMPARE(bar, 1.0 - answerShare);
        qInfo("%lld MiB in %lld ms; reports at most %lld KiB ahead of the relay; "
              "all taken at %lld ms, answered at %lld ms",
              size / MiB, answered, furthestAhead / 1024, *allTakenAt, answered);
        QVERIFY2(answered - *allTakenAt >= hold.count() / 2,
                 qPrintable(
                     QStringLiteral("all taken at %1 ms, answered at %2 ms").arg(*allTakenAt).arg(answered)));
    }

private Q_SLOTS:
    // 8 MiB at 16 MiB/s, one request: the client's kernel takes up to 4 MiB
    // of it at once, the service sees it over 500 ms, and answers 300 ms later.
    void directBarFollowsTheServer() { throttledUpload(8 * MiB, 16 * MiB, 300ms); }

    // 21 MiB in five pieces at 24 MiB/s, each answer held 100 ms: each piece's
    // answer counts it whole; `complete` is the last wait.
    void chunkedBarFollowsThePieces() { throttledUpload(21 * MiB, 24 * MiB, 100ms); }
};

QTEST_GUILESS_MAIN(TestUploadProgress)
#include "tst_uploadprogress.moc"
