// Files and folders that are not what their names promise: FIFOs, sockets and
// devices named like documents, files that change while they are sent, files
// and folders the user may not read, and folders built to trap a walker.
//
// Run as root, the process first becomes "nobody", so that permissions apply.
#include "DevService.h"
#include "LoopbackNetworkAccessManager.h"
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
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace dropvane;
using namespace dropvane::test;
using devservice::RecordedRequest;

namespace {
const QByteArray token = "test-token-hostile";
constexpr qint64 MiB = 1024 * 1024;

} // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<devservice::DevService> m_service;
    std::unique_ptr<LoopbackNetworkAccessManager> m_network;
    std::unique_ptr<FakeNetworkMonitor> m_monitor;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<UploadManager> m_manager;

    Outcome<UploadResponse> upload(const QString &path) {
        return outcomeOf(
            m_manager->upload(QUrl::fromLocalFile(path), QString::fromLatin1(token), std::nullopt));
    }
    QList<RecordedRequest> requestsTo(const QByteArray &suffix) const {
        QList<RecordedRequest> matching;
        for (const RecordedRequest &r : m_service->requests()) {
            if (r.target.endsWith(suffix)) {
                matching.append(r);
            }
        }
        return matching;
    }
    QByteArray storedBytes(const QString &uploadId) const {
        QFile file(m_service->storedFilePath(uploadId));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static QStringList localPaths(const QList<QUrl> &urls) {
        QStringList paths;
        for (const QUrl &url : urls) {
            paths << url.toLocalFile();
        }
        return paths;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(giveUpRoot(), "could not give up root");
        QVERIFY(geteuid() != 0);
    }
    void init() {
        m_files = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<devservice::DevService>(m_data->path());
        QVERIFY(m_service->listen());
        m_service->addToken(token);
        m_network = std::make_unique<LoopbackNetworkAccessManager>(m_service->baseUrl());
        m_monitor = std::make_unique<FakeNetworkMonitor>();
        m_clock = std::make_unique<ManualClock>();
        m_manager = std::make_unique<UploadManager>(*m_network, *m_monitor, *m_clock);
    }
    void cleanup() {
        // Give the owner back every permission so the temporary folders can go.
        if (m_files) {
            ::chmod(QFile::encodeName(m_files->path()).constData(), 0700);
            for (const QString &dir : QDir(m_files->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                ::chmod(QFile::encodeName(m_files->filePath(dir)).constData(), 0700);
            }
        }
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
        QTest::newRow("link to /dev/zero") << "zero-link";
        QTest::newRow("character device") << "device-link";
        QTest::newRow("folder") << "folder";
    }
    void nonRegularFilesFailAtOnce() {
        QFETCH(QString, kind);
        const QString path = m_files->filePath(QStringLiteral("x.pdf"));
        const QByteArray native = QFile::encodeName(path);
        QLocalServer socket;
        if (kind == QLatin1String("fifo")) {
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
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(m_service->requests().isEmpty());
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
        QVERIFY(QFile::link(m_files->filePath(QStringLiteral("in/a.pdf")),
                            m_files->filePath(QStringLiteral("in/linked.pdf"))));
        QVERIFY(QDir(m_files->path()).mkpath(QStringLiteral("in/folder.pdf")));
        const QList<QUrl> urls = UploadQueue::expandFolder(QUrl::fromLocalFile(m_files->filePath("in")));
        QCOMPARE(localPaths(urls), (QStringList{m_files->filePath(QStringLiteral("in/a.pdf")),
                                                m_files->filePath(QStringLiteral("in/linked.pdf")),
                                                m_files->filePath(QStringLiteral("in/sub/b.txt"))}));
    }

    // MARK: files that change while they are sent

    void fileChangingDuringChunkedUpload_data() {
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
            if (!m_service->requests().last().target.endsWith("/init")) {
                return;
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (change > 0) {
                QVERIFY(file.seek(file.size()));
                file.write(patternBytes(change, 9));
            } else {
                QVERIFY(file.resize(file.size() + change));
            }
        });
        const auto outcome = upload(path);
        if (completes) {
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorDescription));
            QCOMPARE(outcome.value->upload.size, original.size());
            QVERIFY(storedBytes(outcome.value->upload.id) == original);
        } else {
            QCOMPARE(outcome.errorDescription, QStringLiteral("Could not read file"));
            QVERIFY(requestsTo("/complete").isEmpty());
        }
    }

    // MARK: the file system's own reasons

    void unreadableFileForHashingGivesTheSystemsReason() {
        const QString path = writeSparseFile(*m_files, QStringLiteral("locked.pdf"), 21 * MiB);
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        const auto outcome = upload(path);
        QCOMPARE(outcome.errorDescription,
                 QStringLiteral("The file \"locked.pdf\" could not be opened: Permission denied"));
        QVERIFY(m_service->requests().isEmpty());
    }

    void unreadableSmallFileGivesTheSystemsReason() {
        const QString path = writeFile(*m_files, QStringLiteral("locked.txt"), "secret");
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        QCOMPARE(upload(path).errorDescription,
                 QStringLiteral("The file \"locked.txt\" could not be opened: Permission denied"));
    }

    void closedParentFolderGivesTheSystemsReason() {
        QVERIFY(QDir(m_files->path()).mkdir(QStringLiteral("closed")));
        const QString path = writeFile(*m_files, QStringLiteral("closed/a.pdf"), "abc");
        QVERIFY(QFile::setPermissions(m_files->filePath(QStringLiteral("closed")), QFileDevice::ReadOwner));
        QCOMPARE(upload(path).errorDescription,
                 QStringLiteral("The file \"a.pdf\" could not be read: Permission denied"));
    }
};

int main(int argc, char **argv) {
    // Before any thread exists, so every thread runs without root's overrides.
    if (!giveUpRoot()) {
        std::fprintf(stderr, "could not give up root\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestHostileFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostilefiles.moc"
