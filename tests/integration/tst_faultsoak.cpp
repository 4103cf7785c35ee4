// A short seeded fault soak: the real queue, session and engine against the
// devservice injecting faults into the upload requests (bench/FaultSoak).
// bench/run runs the full one with 1,000 files.
#include "FaultSoak.h"

#include <QTemporaryDir>
#include <QTest>

class TestFaultSoak : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shortSoak() {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        dropvane::soak::Options options;
        options.files = 48;
        options.chunkedFiles = 1;
        options.seed = 20261216;
        options.faultRate = 0.3;
        options.drainTimeoutSeconds = 240;
        options.workFolder = work.path();
        const dropvane::soak::Report r = dropvane::soak::run(options);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        qInfo("faults %d, complete %d, failed %d, after retry %d, rss growth %lld KiB, %.1f s + %.1f s",
              r.faultsInjected, r.complete, r.failed, r.completeAfterRetry,
              static_cast<long long>(r.rssEndKib - r.rssAfter100Kib), r.faultSeconds, r.retrySeconds);
        // The faults did happen, and items failed of them.
        QVERIFY(r.faultsInjected > 0);
        QVERIFY(r.failed > 0);
        QCOMPARE(r.stuck, 0);
        QCOMPARE(r.complete + r.failed, options.files);
        QVERIFY2(r.unexpectedMessages.isEmpty(),
                 qPrintable(r.unexpectedMessages.join(QStringLiteral(" | "))));
        QCOMPARE(r.completeAfterRetry, options.files);
        QCOMPARE(r.missingCopies, 0);
        QCOMPARE(r.differingCopies, 0);
        QVERIFY(!r.tokenInOutput);
    }
};

QTEST_GUILESS_MAIN(TestFaultSoak)
#include "tst_faultsoak.moc"
