// Files and folders that are not what their names promise: FIFOs, sockets and
// devices named like documents, files that change while they are sent, files
// and folders the user may not read, and folders built to trap a walker.
//
// Run as root, the process first becomes "nobody", so that permissions apply.
#include "DevService.h"
#include "LoopbackTransport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/NetworkMonitor.h"
#include "queue/UploadQueue.h"
#include "upload/UploadManager.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace dropvane;
using namespace dropvane::test;
using devservice::Fault;
using devservice::RecordedRequest;

namespace {
// init() registers this value with the service and the uploads send the same one, so no test here
// is refused for its token unless it injects a 401.
const QByteArray token = "test-token-hostile";
// Typed as qint64 so that products such as 21 * MiB are qint64 too: the size columns are fetched
// as qint64, and the list of sizes below needs one common type.
constexpr qint64 MiB = 1024 * 1024;

} // namespace

// Each test function, and each data row, gets a fresh service, transport and manager from init().
// Test files are made in m_files and sent through the manager over loopback; what arrived is then
// checked through the service's recorded requests and stored files. An empty request list
// therefore shows that a file was refused before anything left the process.
class TestHostileFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_files;
    // The service's own folder, kept apart from m_files so that folder walks and permission
    // changes in the tests never meet its storage.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<devservice::DevService> m_service;
    std::unique_ptr<LoopbackTransport> m_network;
    std::unique_ptr<FakeNetworkMonitor> m_monitor;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<UploadManager> m_manager;

    // Passes no FileIdentity, so the manager is not told which file was meant when it was added.
    // The test for replaced files calls the manager itself to hand one over.
    Outcome<UploadResponse> upload(const QString &path) {
        return outcomeOf(
            m_manager->upload(QUrl::fromLocalFile(path), QString::fromLatin1(token), std::nullopt));
    }
    // A file that cannot be opened gives a marker instead of an empty array, so a missing copy is
    // not mistaken for an empty one and fails the comparison with the original.
    QByteArray storedBytes(const QString &uploadId) const {
        QFile file(m_service->storedFilePath(uploadId));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Keeps the order of the list, so the comparisons in the folder tests check the order of the
    // expansion as well as its contents.
    static QStringList localPaths(const QList<QUrl> &urls) {
        QStringList paths;
        for (const QUrl &url : urls) {
            paths << url.toLocalFile();
        }
        return paths;
    }

private Q_SLOTS:
    // main() has already given up root by now; the call must succeed a second time as well. The
    // check of the effective user matters because root may open a file of mode 0, and the
    // permission tests would then see no error.
    void initTestCase() {
        QVERIFY2(giveUpRoot(), "could not give up root");
        QVERIFY(geteuid() != 0);
    }
    void init() {
        m_files = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<devservice::DevService>(m_data->path());
        // The service listens before the transport below is built, because the transport takes its
        // base URL from it.
        QVERIFY(m_service->listen());
        m_service->addToken(token);
        m_network = std::make_unique<LoopbackTransport>(m_service->baseUrl());
        m_monitor = std::make_unique<FakeNetworkMonitor>();
        m_clock = std::make_unique<ManualClock>();
        m_manager = std::make_unique<UploadManager>(*m_network, *m_monitor, *m_clock);
    }
    void cleanup() {
        // Give the owner back every permission so the temporary folders can go.
        if (m_files) {
            ::chmod(QFile::encodeName(m_files->path()).constData(), 0700);
            // Links to folders are listed but not entered, since FollowSymlinks is not set. The
            // loops left behind by symbolicLinkLoopsEnd() therefore cannot keep this walk going.
            QDirIterator it(m_files->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            // The paths are gathered first and the modes changed afterwards, so the tree does not
            // change under the iterator.
            QStringList dirs;
            while (it.hasNext()) {
                dirs << it.next();
            }
            for (const QString &dir : dirs) {
                ::chmod(QFile::encodeName(dir).constData(), 0700);
            }
        }
        // The manager goes first because it was built on references to the clock, monitor and
        // network. The transport goes before the service it talks to, and the folders go last,
        // once nothing uses files in them.
        m_manager.reset();
        m_clock.reset();
        m_monitor.reset();
        m_network.reset();
        m_service.reset();
        m_data.reset();
        m_files.reset();
    }

    // MARK: only regular files

    void nonRegularFilesFailAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("socket") << "socket";
        QTest::newRow("link to a FIFO") << "fifo-link";
        // Reading /dev/zero never reaches an end, so a sender that followed this link and read on
        // would not return.
        QTest::newRow("link to /dev/zero") << "zero-link";
        // This one points to /dev/null, which ends at once: read without a look at its type, it
        // would pass for an empty document.
        QTest::newRow("character device") << "device-link";
        QTest::newRow("folder") << "folder";
    }
    void nonRegularFilesFailAtOnce() {
        QFETCH(QString, kind);
        const QString path = m_files->filePath(QStringLiteral("x.pdf"));
        const QByteArray native = QFile::encodeName(path);
        // Declared outside the branches so that the server lives, and its socket file stays in
        // place, until the upload has been tried.
        QLocalServer socket;
        if (kind == QLatin1String("fifo")) {
            // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would
            // wait for good. Mode 0600 lets the owner open it, which leaves the file's type as the
            // only ground for refusal.
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("fifo-link")) {
            const QByteArray fifo = QFile::encodeName(m_files->filePath(QStringLiteral("pipe")));
            QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
            QVERIFY(QFile::link(QString::fromLocal8Bit(fifo), path));
        } else if (kind == QLatin1String("socket")) {
            QVERIFY(socket.listen(path));
        } else if (kind == QLatin1String("zero-link")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("device-link")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        } else {
            QVERIFY(QDir(m_files->path()).mkdir(QStringLiteral("x.pdf")));
        }
        QElapsedTimer timer;
        timer.start();
        const auto outcome = upload(path);
        QCOMPARE(outcome.errorDescription,
                 QStringLiteral("The file \"x.pdf\" could not be read: Not a regular file"));
        // The right message is not enough: it must also come soon, not after some wait on the FIFO
        // or socket has run out.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(m_service->requests().isEmpty());
    }

    // MARK: what was added is what is sent

    // The user said yes to a file; what its path names later (a link put in
    // its place, another file renamed over it) is not sent under its name.
    void aFileReplacedAfterItWasAddedIsNotSent_data() {
        QTest::addColumn<QString>("swap");
        QTest::addColumn<qint64>("size");
        // One size for each way of sending: 70,000 bytes go out directly, while 21 MiB (22,020,096
        // bytes) is over the 20 MiB limit (20,971,520) and goes in chunks. With five rows for each
        // size this makes ten.
        for (const qint64 size : {qint64(70'000), 21 * MiB}) {
            const QByteArray road = size > 20 * MiB ? " (chunked)" : " (direct)";
            QTest::newRow("a link to another file" + road) << "link" << size;
            QTest::newRow("another file renamed over it" + road) << "rename" << size;
            QTest::newRow("a link to a folder" + road) << "folder" << size;
            QTest::newRow("removed" + road) << "remove" << size;
            QTest::newRow("left as it was" + road) << "none" << size;
        }
    }
    void aFileReplacedAfterItWasAddedIsNotSent() {
        QFETCH(QString, swap);
        QFETCH(qint64, size);
        const QByteArray original = patternBytes(size, 3);
        const QString path = writeFile(*m_files, QStringLiteral("report.pdf"), original);
        // The same size as the report, so a comparison of sizes alone could not notice the swap.
        const QString secret = writeFile(*m_files, QStringLiteral("id_ed25519"), patternBytes(size, 9));
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("Private")));
        writeFile(*m_files, QStringLiteral("Private/a.pdf"), "a");
        // Taken before the swap, while the path still names the report; this stands for the moment
        // the user added the file.
        const std::optional<FileIdentity> identity = identifyRegularFile(path);
        QVERIFY(identity);
        // The identity holds the canonical path, so it is compared with that and not with the path
        // as written, which may lead through links in the temporary folder's own location.
        QCOMPARE(identity->path, QFileInfo(path).canonicalFilePath());

        // The original has to go first: neither QFile::link nor QFile::rename replaces an existing
        // file. For "remove" nothing follows, and the path then names nothing.
        if (swap != QLatin1String("none")) {
            QVERIFY(QFile::remove(path));
        }
        if (swap == QLatin1String("link")) {
            QVERIFY(QFile::link(secret, path));
        } else if (swap == QLatin1String("rename")) {
            // The path now names an ordinary, readable file of the expected size, so a check of
            // type and size would let it through. Only the identity tells the two apart.
            QVERIFY(QFile::rename(secret, path));
        } else if (swap == QLatin1String("folder")) {
            QVERIFY(QFile::link(m_files->filePath(QStringLiteral("Private")), path));
        }
        const auto outcome = outcomeOf(m_manager->upload(
            QUrl::fromLocalFile(path), QString::fromLatin1(token), std::nullopt, {}, identity));
        // The control row: the untouched file must arrive whole. Without it, a manager that
        // refused every upload with an identity would pass the other rows.
        if (swap == QLatin1String("none")) {
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
            QVERIFY(storedBytes(outcome.value->upload.id) == original);
            return;
        }
        QVERIFY(outcome.uploadError.has_value());
        // The four swaps share this kind, even the removed file and the link to a folder, which
        // without an identity would be plain read errors.
        QCOMPARE(outcome.uploadError->kind(), UploadError::Kind::fileReplaced);
        QCOMPARE(outcome.errorDescription, QStringLiteral("The file changed after it was added."));
        QVERIFY(m_service->requests().isEmpty());
    }

    // The system reads a path up to its first NUL: "key\0/../x.pdf" would name
    // the key while its text ends in a document's name.
    void aPathWithANulNamesNothing() {
        // Both files exist, so whichever way the path were understood, it would lead to a real
        // file. A refusal can then only come from the NUL itself.
        const QString key = writeFile(*m_files, QStringLiteral("id_ed25519"), "secret");
        writeFile(*m_files, QStringLiteral("Invoice.pdf"), "invoice");
        const QString path = key + QChar(u'\0') + QStringLiteral("/../Invoice.pdf");
        QVERIFY(!identifyRegularFile(path));
        const auto outcome = upload(path);
        QVERIFY(outcome.failed());
        // The message names the part after the last slash of the full text, although the system
        // would have stopped reading at the key's name.
        QCOMPARE(outcome.errorDescription,
                 QStringLiteral("The file \"Invoice.pdf\" could not be read: Invalid file name"));
        QVERIFY(m_service->requests().isEmpty());
        // value(0) gives a default entry when the list is empty, so this holds whether the intake
        // drops the path or keeps it without an identity.
        QVERIFY(!FileIntake::take({QUrl::fromLocalFile(path)}).files.value(0).identity);
    }

    void folderExpansionSkipsNonRegularFiles() {
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("in/sub")));
        writeFile(*m_files, QStringLiteral("in/a.pdf"), "a");
        writeFile(*m_files, QStringLiteral("in/sub/b.txt"), "b");
        QCOMPARE(
            ::mkfifo(QFile::encodeName(m_files->filePath(QStringLiteral("in/pipe.pdf"))).constData(), 0600),
            0);
        QVERIFY(
            QFile::link(QStringLiteral("/dev/zero"), m_files->filePath(QStringLiteral("in/sub/zero.pdf"))));
        // A link to a regular file is wanted, unlike the link to a device above. It appears in the
        // result under its own path, not its target's, so a.pdf and linked.pdf are both listed.
        QVERIFY(QFile::link(m_files->filePath(QStringLiteral("in/a.pdf")),
                            m_files->filePath(QStringLiteral("in/linked.pdf"))));
        // A folder with a document's name: it must be treated by what it is and not show up among
        // the files.
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("in/folder.pdf")));
        const QList<QUrl> urls = FileIntake::expandFolder(QUrl::fromLocalFile(m_files->filePath("in"))).files;
        QCOMPARE(localPaths(urls), (QStringList{m_files->filePath(QStringLiteral("in/a.pdf")),
                                                m_files->filePath(QStringLiteral("in/linked.pdf")),
                                                m_files->filePath(QStringLiteral("in/sub/b.txt"))}));
    }

    // MARK: hostile folders

    void symbolicLinkLoopsEnd() {
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("in/sub")));
        writeFile(*m_files, QStringLiteral("in/sub/a.pdf"), "a");
        // An absolute link back to the top. If it were followed, a.pdf would turn up again as
        // in/sub/up/sub/a.pdf, then one level deeper, and so on.
        QVERIFY(QFile::link(m_files->filePath(QStringLiteral("in")),
                            m_files->filePath(QStringLiteral("in/sub/up"))));
        QVERIFY(QFile::link(QStringLiteral("."), m_files->filePath(QStringLiteral("in/self"))));
        // A link that names itself resolves to no file at all, so it has to be skipped without
        // ending the walk or counting as an unreadable folder.
        QVERIFY(QFile::link(m_files->filePath(QStringLiteral("in/loop.pdf")),
                            m_files->filePath(QStringLiteral("in/loop.pdf"))));
        const FileIntake::FolderExpansion expansion =
            FileIntake::expandFolder(QUrl::fromLocalFile(m_files->filePath(QStringLiteral("in"))));
        QCOMPARE(localPaths(expansion.files), QStringList{m_files->filePath(QStringLiteral("in/sub/a.pdf"))});
        QCOMPARE(expansion.skipped, 3); // two links to folders, one link to itself
        QVERIFY(expansion.unreadable.isEmpty());
        QVERIFY(!expansion.truncated);
    }

    void unreadableSubfoldersAreReported() {
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("in/open")));
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("in/closed/deeper")));
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("in/unsearchable")));
        writeFile(*m_files, QStringLiteral("in/open/b.pdf"), "b");
        writeFile(*m_files, QStringLiteral("in/closed/c.pdf"), "c");
        writeFile(*m_files, QStringLiteral("in/unsearchable/d.pdf"), "d");
        // No permissions at all: the folder cannot be listed, so neither c.pdf nor "deeper" is
        // ever seen. That is why the result has one entry for this branch and not two.
        QVERIFY(QFile::setPermissions(m_files->filePath(QStringLiteral("in/closed")),
                                      QFileDevice::Permissions()));
        // Read without search permission: the name d.pdf can be listed, but the file behind it
        // cannot be examined. The folder must be reported as unreadable, not pass for one without
        // documents.
        QVERIFY(QFile::setPermissions(m_files->filePath(QStringLiteral("in/unsearchable")),
                                      QFileDevice::ReadOwner));
        // Has to be set before the call that logs the warning. It is also a check, since Qt Test
        // fails the test if the expected message never comes.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("2 subfolder\\(s\\) could not be read")));
        const FileIntake::FolderExpansion expansion =
            FileIntake::expandFolder(QUrl::fromLocalFile(m_files->filePath(QStringLiteral("in"))));
        QCOMPARE(localPaths(expansion.files),
                 QStringList{m_files->filePath(QStringLiteral("in/open/b.pdf"))});
        QCOMPARE(expansion.unreadable, (QStringList{m_files->filePath(QStringLiteral("in/closed")),
                                                    m_files->filePath(QStringLiteral("in/unsearchable"))}));
    }

    void hundredThousandEntries() {
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("many/deep")));
        constexpr int count = 100'000;
        // Odd numbers go into "deep", even ones into "many" itself: 1 becomes
        // many/deep/f000001.pdf and 10 becomes many/./f000010.zip. Multiples of ten are even, so
        // the skipped files all lie in the top folder.
        for (int i = 0; i < count; ++i) {
            // Every tenth is not a document; they are counted as skipped.
            const QString name = QStringLiteral("many/%1/f%2.%3")
                                     .arg(i % 2 ? QStringLiteral("deep") : QString(QStringLiteral(".")))
                                     .arg(i, 6, 10, QLatin1Char('0'))
                                     .arg(i % 10 ? QStringLiteral("pdf") : QStringLiteral("zip"));
            const int fd =
                ::open(QFile::encodeName(m_files->filePath(name)).constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        QElapsedTimer timer;
        timer.start();
        const FileIntake::FolderExpansion expansion =
            FileIntake::expandFolder(QUrl::fromLocalFile(m_files->filePath(QStringLiteral("many"))));
        const qint64 took = timer.elapsed();
        qInfo("expanded %d entries in %lld ms", count, static_cast<long long>(took));
        // Of the 100,000 files, 90,000 are documents and 10,000 are skipped; with the folder
        // "deep" that makes 100,001 entries visited.
        QCOMPARE(expansion.files.size(), count / 10 * 9);
        QCOMPARE(expansion.skipped, count / 10);
        QCOMPARE(expansion.visited, count + 1); // and the folder "deep"
        // The order runs across folders, by full path: "deep/f000001.pdf" comes before
        // "f000002.pdf", because d sorts before f.
        QVERIFY(std::is_sorted(expansion.files.begin(), expansion.files.end(),
                               [](const QUrl &a, const QUrl &b) { return a.path() < b.path(); }));
        // Generous for sanitizer builds on a busy machine; a plain build takes a fraction of it.
        QVERIFY2(took < 20'000, qPrintable(QString::number(took)));
    }

    // MARK: files that change while they are sent

    void fileChangingDuringChunkedUpload_data() {
        // The number of bytes added to or cut from a file of 21 MiB + 7 bytes. Growth does no
        // harm, since the upload keeps to the size it announced; a shorter file can no longer
        // supply the announced bytes.
        QTest::addColumn<qint64>("change");
        QTest::addColumn<bool>("completes");
        QTest::newRow("grew within the last piece") << qint64(1000) << true;
        QTest::newRow("grew by whole pieces") << qint64(11 * MiB) << true;
        QTest::newRow("shrank within the last piece") << qint64(-1000) << false;
        QTest::newRow("shrank by whole pieces") << qint64(-12 * MiB) << false;
    }
    void fileChangingDuringChunkedUpload() {
        QFETCH(qint64, change);
        QFETCH(bool, completes);
        const QByteArray original = patternBytes(21 * MiB + 7, 3);
        const QString path = writeFile(*m_files, QStringLiteral("moving.pdf"), original);
        // Once the checksum has been announced, the file changes under the sender.
        connect(m_service.get(), &devservice::DevService::requestRecorded, this, [&] {
            // The signal comes for every recorded request. Acting on "/init" alone makes the
            // change happen once, after size and checksum are fixed and before the upload is over.
            if (!m_service->requests().last().target.endsWith("/init")) {
                return;
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (change > 0) {
                QVERIFY(file.seek(file.size()));
                file.write(patternBytes(change, 9));
            } else {
                // The change is negative here: 22,020,103 bytes less 12 MiB leaves 9,437,191, so
                // reads beyond that point find nothing.
                QVERIFY(file.resize(file.size() + change));
            }
        });
        const auto outcome = upload(path);
        if (completes) {
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
            // The size and bytes are those from before the growth: what was appended is neither
            // sent nor counted.
            QCOMPARE(outcome.value->upload.size, original.size());
            QVERIFY(storedBytes(outcome.value->upload.id) == original);
        } else {
            QCOMPARE(outcome.errorDescription, QStringLiteral("Could not read file"));
            // The service is never asked to finish an upload that lacks some of its bytes.
            QVERIFY(m_service->requestsTo("/complete").isEmpty());
        }
    }

    // A file over 20 MiB is hashed on a worker after its size was read. Put a
    // FIFO (or a device) in its place in between, and the hashing must not
    // wait for a writer that never comes, nor read a device without end.
    void fileSwappedBeforeHashingFailsPromptly_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero-link";
    }
    void fileSwappedBeforeHashingFailsPromptly() {
        QFETCH(QString, kind);
        // Sparse, so it takes little room on disk while its size is over the 20 MiB at which
        // hashing moves to a worker.
        const QString path = writeSparseFile(*m_files, QStringLiteral("big.pdf"), 21 * MiB);
        const QByteArray swap = QFile::encodeName(m_files->filePath(QStringLiteral("swap")));

        // Every worker of the pool is held, so the hashing waits in the pool's
        // queue once the size has been read: the file is swapped there.
        // (The workers share the semaphores: they may still be leaving them
        // when this test has ended.)
        struct Gate {
            // Each worker releases "holding" once it is running and then blocks on "hold".
            // Acquiring the first for all workers proves that the pool is full; releasing the
            // second lets them go.
            QSemaphore holding;
            QSemaphore hold;
        };
        const auto gate = std::make_shared<Gate>();
        const int workers = QThreadPool::globalInstance()->maxThreadCount();
        for (int i = 0; i < workers; ++i) {
            QThreadPool::globalInstance()->start([gate] {
                gate->holding.release();
                gate->hold.acquire();
            });
        }
        // A failed check returns from the test early. The guard then still frees the workers,
        // which would otherwise stay blocked and leave later tests without a pool.
        auto releaseWorkers = qScopeGuard([&] { gate->hold.release(workers); });
        QVERIFY(gate->holding.tryAcquire(workers, 10'000));

        // A QCoro task starts running when it is called, so on return the upload has read the size
        // and is waiting for its hashing job. The swap below falls exactly into that gap.
        QCoro::Task<UploadResponse> task =
            m_manager->upload(QUrl::fromLocalFile(path), QString::fromLatin1(token), std::nullopt);
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(swap.constData(), 0600), 0);
        } else {
            QCOMPARE(::symlink("/dev/zero", swap.constData()), 0);
        }
        // rename() replaces the old file in one step, so the path never stands empty and the
        // hashing cannot fail merely because the file is missing.
        QCOMPARE(::rename(swap.constData(), QFile::encodeName(path).constData()), 0);
        // Dismissed before the release by hand, so that the workers' permits are handed out once
        // and not again at the end of the test.
        releaseWorkers.dismiss();
        gate->hold.release(workers);

        QElapsedTimer timer;
        timer.start();
        Outcome<UploadResponse> outcome;
        QEventLoop loop;
        bool done = false;
        QCoro::Task<void> runner = detail::capture(std::move(task), &outcome, &loop, &done);
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(5000);
        // If the upload has already finished, a quit sent before exec() would have had no effect,
        // and the loop would run until the deadline.
        if (!done) {
            loop.exec();
        }
        // The loop ends either because the upload finished or because the deadline fired; "done"
        // tells which. It is kept now because the rescue below may still set it.
        const bool waited = !done;
        if (waited) {
            // A reader stuck opening the FIFO is let go (it then reads its end),
            // so that the failure is reported instead of hanging the suite.
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            // Opened with O_NONBLOCK, a FIFO that nobody is reading gives an error at once instead
            // of blocking, so there may be no descriptor to close.
            if (writer >= 0) {
                ::close(writer);
            }
            if (!done) {
                loop.exec();
            }
        }
        QVERIFY2(!waited, "the hashing was still waiting after 5 s");
        // The same reason as for a path that was never a regular file: the type is checked again
        // at hashing, not only when the size is read.
        QCOMPARE(outcome.errorDescription,
                 QStringLiteral("The file \"big.pdf\" could not be read: Not a regular file"));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(m_service->requests().isEmpty());
    }

    // A direct upload reads the file while it is sent; a file written to
    // meanwhile may have gone out as a mix of old and new bytes, so the upload
    // fails even though the service stored something. The service holds its
    // answer (a delay), and the file is written to in that window.
    void fileRewrittenDuringDirectUpload_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("rewritten, same size") << "rewrite";
        QTest::newRow("grew by a byte") << "grow";
        QTest::newRow("shrank by a byte") << "shrink";
        // The control row: merely opening and reading the file must not count as a change.
        QTest::newRow("only read meanwhile") << "read";
    }
    void fileRewrittenDuringDirectUpload() {
        QFETCH(QString, change);
        const QByteArray original = patternBytes(2 * MiB, 4);
        const QString path = writeFile(*m_files, QStringLiteral("doc.pdf"), original);
        Fault fault;
        fault.kind = Fault::Kind::Delay;
        fault.pathContains = "/uploads";
        fault.delayMs = 500;
        m_service->injectFault(fault);

        bool touched = false;
        QTimer meanwhile;
        meanwhile.setSingleShot(true);
        // Runs 100 ms after the request was recorded, which leaves about 400 ms of the service's
        // 500 ms delay: the body has been read, but the upload has no answer yet.
        connect(&meanwhile, &QTimer::timeout, this, [&] {
            QFile file(path);
            // ReadWrite keeps the existing contents, so each branch alters only what it means to.
            // The "read" row opens read-only and leaves the file as it was.
            QVERIFY(file.open(change == QLatin1String("read") ? QIODevice::ReadOnly : QIODevice::ReadWrite));
            if (change == QLatin1String("rewrite")) {
                // The size stays at 2 MiB, so this change cannot be found by comparing sizes.
                QCOMPARE(file.write(patternBytes(original.size(), 5)), original.size());
            } else if (change == QLatin1String("grow")) {
                QVERIFY(file.seek(original.size()));
                QCOMPARE(file.write("x", 1), 1);
            } else if (change == QLatin1String("shrink")) {
                QVERIFY(file.resize(original.size() - 1));
            } else {
                QCOMPARE(file.readAll().size(), original.size());
            }
            // A failed check inside the handler leaves only the handler, not the test. The flag
            // stays false then, and the check after the upload catches it.
            touched = true;
        });
        // The whole body has arrived; the answer is held back for 500 ms.
        connect(m_service.get(), &devservice::DevService::requestRecorded, &meanwhile,
                [&] { meanwhile.start(100); });

        const auto outcome = upload(path);
        QVERIFY(touched);
        // One request only: a changed file is reported and not sent again.
        QCOMPARE(m_service->requestsTo("/uploads").size(), 1);
        if (change == QLatin1String("read")) {
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
            QVERIFY(storedBytes(outcome.value->upload.id) == original);
            return;
        }
        QVERIFY(outcome.uploadError.has_value());
        QCOMPARE(outcome.uploadError->kind(), UploadError::Kind::fileChanged);
        QCOMPARE(outcome.errorDescription, QStringLiteral("The file changed while it was being sent."));
    }

    // A refusal stored nothing: its reason (a session to renew, a request to
    // fix, a service in trouble) is what the user needs, not the file's change.
    // The file is written to after the whole body has arrived, before the answer.
    void refusalWinsOverAFileChangedDuringDirectUpload_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401") << 401 << UploadError::unauthorized().description();
        // The text in the expected error has to match the message the service gives with an
        // injected 422, because the description carries it.
        QTest::newRow("422")
            << 422 << UploadError::validationFailed(QStringLiteral("Injected failure")).description();
        QTest::newRow("500") << 500 << UploadError::serverError(500).description();
        QTest::newRow("503") << 503 << UploadError::serverError(503).description();
    }
    void refusalWinsOverAFileChangedDuringDirectUpload() {
        QFETCH(int, status);
        QFETCH(QString, expected);
        const QByteArray original = patternBytes(64 * 1024, 6);
        const QString path = writeFile(*m_files, QStringLiteral("doc.pdf"), original);
        Fault fault;
        fault.kind = Fault::Kind::Status;
        fault.pathContains = "/uploads";
        fault.status = status;
        m_service->injectFault(fault);
        bool touched = false;
        connect(m_service.get(), &devservice::DevService::requestRecorded, this, [&] {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Appends one byte, from 65,536 to 65,537. With a successful answer such a change
            // would fail the upload as fileChanged, as the "grow" row above shows.
            QVERIFY(file.seek(original.size()));
            QCOMPARE(file.write("x", 1), 1);
            touched = true;
        });

        const auto outcome = upload(path);
        QVERIFY(touched);
        QVERIFY(outcome.uploadError.has_value());
        QCOMPARE(outcome.errorDescription, expected);
        QVERIFY(outcome.uploadError->kind() != UploadError::Kind::fileChanged);
    }

    // MARK: the file system's own reasons

    void unreadableFileForHashingGivesTheSystemsReason() {
        const QString path = writeSparseFile(*m_files, QStringLiteral("locked.pdf"), 21 * MiB);
        // Mode 0 on the file alone: its folder can still be searched, so the size is read as usual
        // and the failure comes only when the file is opened for hashing.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        const auto outcome = upload(path);
        QCOMPARE(outcome.errorDescription,
                 QStringLiteral("The file \"locked.pdf\" could not be opened: Permission denied"));
        QVERIFY(m_service->requests().isEmpty());
    }

    // The same reason on the direct road: this file is far below 20 MiB, so it is opened for
    // sending and not for hashing first, yet the user reads the same wording.
    void unreadableSmallFileGivesTheSystemsReason() {
        const QString path = writeFile(*m_files, QStringLiteral("locked.txt"), "secret");
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QCOMPARE(upload(path).errorDescription,
                 QStringLiteral("The file \"locked.txt\" could not be opened: Permission denied"));
    }

    void closedParentFolderGivesTheSystemsReason() {
        QVERIFY(QDir(m_files->path()).mkdir(QStringLiteral("closed")));
        const QString path = writeFile(*m_files, QStringLiteral("closed/a.pdf"), "abc");
        // Without search permission on the folder, not even the file's size or type can be looked
        // up. The failure comes a step earlier than for a locked file, hence "could not be read"
        // and not "could not be opened".
        QVERIFY(QFile::setPermissions(m_files->filePath(QStringLiteral("closed")), QFileDevice::ReadOwner));
        QCOMPARE(upload(path).errorDescription,
                 QStringLiteral("The file \"a.pdf\" could not be read: Permission denied"));
    }
};

// Written out instead of using a QTEST macro, because root must be given up before the application
// object is made.
int main(int argc, char **argv) {
    // Before any thread exists, so every thread runs without root's overrides.
    if (!giveUpRoot()) {
        std::fprintf(stderr, "could not give up root\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestHostileFiles test;
    // qExec() returns the number of failed tests, so the process ends with 0 only when none
    // failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostilefiles.moc"
