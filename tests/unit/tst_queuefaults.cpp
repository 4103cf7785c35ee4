// The queue against failures that are not the engine's own: whatever an
// item's run throws, the item ends failed and the queue goes on.
#include "SessionQueueFixture.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

using namespace dropvane;
using namespace dropvane::test;

Q_DECLARE_METATYPE(std::function<void()>)

namespace {
// The exception is thrown from the fake network's handler, through Qt, whose
// libraries are built without cleanups for exceptions: the request copies
// they hold leak. That is the test's own doing, so the leak checker looks away.
struct LeaksOfThrowingThroughQt {
    LeaksOfThrowingThroughQt() {
#ifdef __SANITIZE_ADDRESS__
        __lsan_disable();
#endif
    }
    ~LeaksOfThrowingThroughQt() {
#ifdef __SANITIZE_ADDRESS__
        __lsan_enable();
#endif
    }
};
} // namespace

class TestQueueFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anyExceptionFailsTheItemAndTheQueueGoesOn_data() {
        QTest::addColumn<std::function<void()>>("thrower");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a std::exception") << std::function<void()>([] { throw 42; }) << "Unknown error";
        QTest::newRow("a std::exception")
            << std::function<void()>([] { throw std::runtime_error("disk on fire"); }) << "disk on fire";
        QTest::newRow("bad_alloc") << std::function<void()>([] { throw std::bad_alloc(); })
                                   << QString::fromUtf8(std::bad_alloc().what());
    }
    void anyExceptionFailsTheItemAndTheQueueGoesOn() {
        QFETCH(std::function<void()>, thrower);
        QFETCH(QString, message);
        SessionQueueFixture app;
        int calls = 0;
        app.network->handle("POST", "/api/v1/uploads", [&](const FakeHttpTransport::Sent &) {
            if (++calls == 1) {
                thrower();
            }
            return FakeAnswer::json(
                201, R"({"message":"ok","upload":{"id":"u","filename":"b.pdf","size":1,)"
                     R"("size_formatted":"1 B","mime_type":"application/pdf","status":"pending"}})");
        });
        app.start(true);
        QTemporaryDir files;
        {
            const LeaksOfThrowingThroughQt unchecked;
            app.queue->enqueue({QUrl::fromLocalFile(writeFile(files, "a.pdf", "a"))});
            settle();
        }
        QCOMPARE(app.queue->items().size(), 1);
        QCOMPARE(app.queue->items().first().state, UploadQueue::State::failed(message));
        QVERIFY(!app.queue->isBusy());
        QCOMPARE(app.queue->running(), 0);

        // The next file still goes, and so does the failed one on retry.
        app.queue->enqueue({QUrl::fromLocalFile(writeFile(files, "b.pdf", "b"))});
        settle();
        QCOMPARE(app.queue->items().last().state, UploadQueue::State::complete());
        app.queue->retry(app.queue->items().first().id);
        settle();
        QCOMPARE(app.queue->items().first().state, UploadQueue::State::complete());
        QVERIFY(!app.queue->isBusy());
    }

    // The item and failure counts are announced when they move, and only
    // then: a file going from waiting to sent moves neither.
    void countsAnnouncedOnlyWhenTheyMove() {
        SessionQueueFixture app;
        int calls = 0;
        app.network->handle("POST", "/api/v1/uploads", [&](const FakeHttpTransport::Sent &) {
            return ++calls == 3 ? FakeAnswer::json(500, "{}")
                                : FakeAnswer::json(201, R"({"message":"ok","upload":{"id":"u","filename":"b.pdf",)"
                                                        R"("size":1,"size_formatted":"1 B",)"
                                                        R"("mime_type":"application/pdf","status":"pending"}})");
        });
        app.start(true);
        QTemporaryDir files;
        QSignalSpy counts(app.queue.get(), &UploadQueue::countsChanged);
        QSignalSpy completed(app.queue.get(), &UploadQueue::completedCountChanged);
        app.queue->enqueue({QUrl::fromLocalFile(writeFile(files, "a.pdf", "a")),
                            QUrl::fromLocalFile(writeFile(files, "b.pdf", "b"))});
        settle();
        QCOMPARE(app.queue->completedCount(), 2);
        QCOMPARE(counts.size(), 1); // two items arrived; nothing failed
        QCOMPARE(completed.size(), 2);
        app.queue->enqueue({QUrl::fromLocalFile(writeFile(files, "c.pdf", "c"))});
        settle();
        QCOMPARE(app.queue->failedCount(), 1);
        QCOMPARE(counts.size(), 3); // one more item, then one failure
        app.queue->clearFinished();
        QCOMPARE(app.queue->itemCount(), 0);
        QCOMPARE(counts.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestQueueFaults)
#include "tst_queuefaults.moc"
