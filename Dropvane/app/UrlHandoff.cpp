#include "app/UrlHandoff.h"

#include "queue/UploadQueue.h"
#include "session/SessionStore.h"

#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace dropvane {

namespace {

QString quoted(const QString &text) {
    return QStringLiteral("\u201c") + text + QStringLiteral("\u201d");
}

QString documents(qsizetype count) {
    return count == 1 ? QStringLiteral("1 document") : QString::number(count) + QStringLiteral(" documents");
}

bool isHidden(const QString &path) {
    return QFileInfo(path).fileName().startsWith(u'.');
}

constexpr qsizetype listedItems = 5;

} // namespace

namespace UrlHandoff {

HandoffPlan plan(const QStringList &paths) {
    HandoffPlan plan;
    for (const QString &path : paths) {
        // "/proc/self/cwd", "~/link-to-a-key.pdf": what is asked about and sent is
        // what the path leads to, under its own name.
        const QFileInfo info(path);
        const QString resolved = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
        if (isHidden(path) || isHidden(resolved)) {
            continue;
        }
        HandedOverItem item{resolved, QFileInfo(resolved).isDir(), 0};
        if (item.isFolder) {
            const UploadQueue::FolderExpansion expansion = UploadQueue::expandFolderReporting(
                QUrl::fromLocalFile(resolved), UploadQueue::Links::stayInside);
            item.documents = expansion.files.size();
            plan.files.append(expansion.files);
        } else {
            item.documents = 1;
            plan.files.append(QUrl::fromLocalFile(resolved));
        }
        if (item.documents > 0) {
            plan.items.append(item);
        }
    }
    return plan;
}

ConfirmationTexts confirmationTexts(const QList<HandedOverItem> &items, const QString &email,
                                    const std::optional<QString> &spaceName) {
    const QString destination =
        spaceName ? QStringLiteral("%1 (%2)").arg(*spaceName, email) : email;
    qsizetype total = 0;
    for (const HandedOverItem &item : items) {
        total += item.documents;
    }
    const QString warning = QStringLiteral("Another program or a web page handed this to Dropvane. "
                                           "Upload only what you meant to send.");
    ConfirmationTexts texts;
    texts.title = QStringLiteral("Upload with Dropvane");
    texts.confirmButton = QStringLiteral("Upload");
    texts.cancelButton = QStringLiteral("Cancel");
    if (items.size() == 1 && !items.first().isFolder) {
        const QFileInfo file(items.first().path);
        texts.message = QStringLiteral("Upload %1 to %2?").arg(quoted(file.fileName()), destination);
        texts.informativeText = quoted(file.filePath()) + QStringLiteral("\n\n") + warning;
    } else if (items.size() == 1) {
        const QFileInfo folder(items.first().path);
        const QString name = folder.fileName().isEmpty() ? folder.filePath() : folder.fileName();
        texts.message = QStringLiteral("Upload %1 in folder %2 to %3?")
                            .arg(documents(total), quoted(name), destination);
        texts.informativeText = quoted(folder.filePath()) +
                                QStringLiteral(", without hidden files and links that lead out of it.\n\n") +
                                warning;
    } else {
        texts.message = QStringLiteral("Upload %1 to %2?").arg(documents(total), destination);
        QStringList lines;
        for (qsizetype i = 0; i < items.size() && i < listedItems; ++i) {
            const HandedOverItem &item = items[i];
            lines.append(item.isFolder ? QStringLiteral("%1 (%2)").arg(quoted(item.path), documents(item.documents))
                                       : quoted(item.path));
        }
        if (items.size() > listedItems) {
            lines.append(QStringLiteral("and %1 more").arg(items.size() - listedItems));
        }
        texts.informativeText = lines.join(u'\n') + QStringLiteral("\n\n") + warning;
    }
    return texts;
}

} // namespace UrlHandoff

HandoffConfirmer::HandoffConfirmer(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies)) {}

HandoffConfirmer::~HandoffConfirmer() {
    m_gatherTask.cancel();
}

void HandoffConfirmer::add(const QUrl &fileURL) {
    m_pending.append(fileURL.toLocalFile());
    if (m_isRunning || m_gatherTask.isActive()) {
        return; // the run under way takes it up
    }
    QPointer<HandoffConfirmer> self(this);
    m_gatherTask = m_deps.clock.singleShot(gatherDelay, [self] {
        if (self) {
            self->m_gatherTask = TimerHandle();
            QCoro::Task<void> running = self->run();
            Q_UNUSED(running); // runs on; it checks that the confirmer still exists
        }
    });
}

QCoro::Task<bool> HandoffConfirmer::ask(const ConfirmationTexts &texts) {
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> answer = promise->future();
    promise->start();
    m_deps.confirm(texts, [promise](bool confirmed) {
        promise->addResult(confirmed);
        promise->finish();
    });
    co_return co_await answer;
}

QCoro::Task<void> HandoffConfirmer::run() {
    QPointer<HandoffConfirmer> self(this);
    m_isRunning = true;
    while (!m_pending.isEmpty()) {
        const QStringList batch = std::exchange(m_pending, {});
        const HandoffPlan plan = co_await QtConcurrent::run(&UrlHandoff::plan, batch);
        if (!self) {
            co_return;
        }
        if (plan.files.isEmpty()) {
            m_deps.warn(QStringLiteral("dropvane: a hand-over named no document to upload"));
            continue;
        }
        SessionStore &session = m_deps.session;
        while (true) {
            if (!session.isSignedIn()) {
                m_deps.warn(QStringLiteral("dropvane: a hand-over arrived while signed out; nothing sent"));
                m_deps.openDropper();
                break;
            }
            const std::optional<qint64> account = session.currentAccountId();
            const std::optional<QString> spaceId = session.selectedSpaceId();
            QString email;
            for (const Account &a : session.accounts()) {
                if (a.id == *account) {
                    email = a.email;
                }
            }
            std::optional<QString> spaceName;
            for (const SpaceInfo &s : session.spaces()) {
                if (spaceId && s.id == *spaceId) {
                    spaceName = s.name;
                }
            }
            const bool confirmed =
                co_await ask(UrlHandoff::confirmationTexts(plan.items, email, spaceName));
            if (!self) {
                co_return;
            }
            if (!confirmed) {
                break;
            }
            // The question named an account and a space; if either changed
            // while it was open, the answer was about somewhere else.
            if (session.currentAccountId() != account || session.selectedSpaceId() != spaceId) {
                continue;
            }
            m_deps.deliver(plan.files);
            break;
        }
    }
    m_isRunning = false;
}

} // namespace dropvane
