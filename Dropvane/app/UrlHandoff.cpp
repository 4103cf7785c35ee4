#include "app/UrlHandoff.h"

#include "session/SessionStore.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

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

} // namespace

namespace UrlHandoff {

HandoffPlan plan(const QStringList &paths) {
    HandoffPlan plan;
    // One hand-over: one bound on the entries walked, and a file named twice
    // (two URLs, a folder and a file in it) is sent once.
    FileIntake::Collector collector(FileIntake::Links::stayInside);
    for (const QString &path : paths) {
        // "/proc/self/cwd", "~/link-to-a-key.pdf": what is asked about and sent is
        // what the path leads to, under its own name. A path that leads nowhere
        // names nothing: it is not sent as the text it is.
        const QFileInfo info(path);
        const QString resolved = info.exists() ? info.canonicalFilePath() : QString();
        if (resolved.isEmpty()) {
            plan.missing.append(path);
            continue;
        }
        if (isHidden(path) || isHidden(resolved)) {
            continue;
        }
        HandedOverItem item{resolved, QFileInfo(resolved).isDir(), 0};
        item.documents = collector.add(QUrl::fromLocalFile(resolved));
        if (item.documents > 0) {
            plan.items.append(item);
        }
    }
    plan.files = collector.batch().files;
    return plan;
}

ConfirmationTexts confirmationTexts(const HandoffPlan &plan, const QString &email,
                                    const std::optional<QString> &spaceName) {
    const QString destination = spaceName ? QStringLiteral("%1 (%2)").arg(*spaceName, email) : email;
    const QString warning = QStringLiteral("Another program or a web page handed this to Dropvane. "
                                           "Upload only what you meant to send.");
    ConfirmationTexts texts;
    texts.title = QStringLiteral("Upload with Dropvane");
    texts.confirmButton = QStringLiteral("Upload");
    texts.cancelButton = QStringLiteral("Cancel");
    for (const IntakeFile &file : plan.files) {
        texts.items.append(file.url.toLocalFile());
    }
    const qsizetype total = plan.files.size();
    if (plan.items.size() == 1 && !plan.items.first().isFolder) {
        texts.message = QStringLiteral("Upload %1 to %2?")
                            .arg(quoted(QFileInfo(plan.items.first().path).fileName()), destination);
        texts.informativeText = warning;
    } else if (plan.items.size() == 1) {
        const QFileInfo folder(plan.items.first().path);
        const QString name = folder.fileName().isEmpty() ? folder.filePath() : folder.fileName();
        texts.message =
            QStringLiteral("Upload %1 in folder %2 to %3?").arg(documents(total), quoted(name), destination);
        texts.informativeText = quoted(folder.filePath()) +
                                QStringLiteral(", without hidden files and links that lead out of it.\n\n") +
                                warning;
    } else {
        texts.message = QStringLiteral("Upload %1 to %2?").arg(documents(total), destination);
        texts.informativeText = warning;
    }
    return texts;
}

} // namespace UrlHandoff

HandoffConfirmer::HandoffConfirmer(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies)) {}

HandoffConfirmer::~HandoffConfirmer() {
    m_gatherTask.cancel();
    if (m_question) {
        m_question->withdraw();
    }
}

void HandoffConfirmer::add(const QUrl &fileURL) {
    if (m_quietUntil && m_deps.clock.now() < *m_quietUntil) {
        m_deps.warn(QStringLiteral("dropvane: a hand-over arrived soon after one was cancelled; ignored"));
        return;
    }
    m_pending.append(fileURL.toLocalFile());
    if (m_gatherTask.isActive()) {
        return; // the gathering under way takes it up
    }
    QPointer<HandoffConfirmer> self(this);
    m_gatherTask = m_deps.clock.singleShot(gatherDelay, [self] {
        if (self) {
            self->m_gatherTask = TimerHandle();
            self->plan();
        }
    });
}

void HandoffConfirmer::plan() {
    if (m_isPlanning || m_pending.isEmpty()) {
        return; // the plan under way looks at the pending paths when it ends
    }
    m_paths.append(std::exchange(m_pending, {}));
    m_isPlanning = true;
    QCoro::Task<void> planning = runPlan(m_paths, m_round);
    Q_UNUSED(planning); // runs on; it checks that the confirmer still exists
}

QCoro::Task<void> HandoffConfirmer::runPlan(QStringList paths, quint64 round) {
    QPointer<HandoffConfirmer> self(this);
    QFuture<HandoffPlan> planning = QtConcurrent::run(&UrlHandoff::plan, paths);
    const HandoffPlan result = co_await planning;
    if (self) {
        planned(result, paths, round);
    }
}

void HandoffConfirmer::planned(const HandoffPlan &result, const QStringList &paths, quint64 round) {
    m_isPlanning = false;
    if (round != m_round) {
        plan(); // the question was answered meanwhile; what came since is asked anew
        return;
    }
    for (const QString &path : result.missing) {
        m_paths.removeAll(path);
        m_deps.warn(QStringLiteral("dropvane: a hand-over named a path that does not exist; refused"));
    }
    if (!m_pending.isEmpty()) {
        plan(); // more arrived meanwhile: the question shows them all
        return;
    }
    if (result.files.isEmpty()) {
        if (!m_question) {
            if (result.missing.isEmpty()) {
                m_deps.warn(QStringLiteral("dropvane: a hand-over named no document to upload"));
            }
            reset();
        }
        return;
    }
    if (!m_deps.session.isSignedIn()) {
        m_deps.warn(QStringLiteral("dropvane: a hand-over arrived while signed out; nothing sent"));
        m_deps.openDropper();
        reset();
        return;
    }
    m_plan = result;
    m_shownPaths = paths;
    ask();
}

void HandoffConfirmer::ask() {
    const SessionStore &session = m_deps.session;
    const std::optional<qint64> account = session.currentAccountId();
    const std::optional<QString> spaceId = session.selectedSpaceId();
    QString email;
    for (const Account &a : session.accounts()) {
        if (account && a.id == *account) {
            email = a.email;
        }
    }
    std::optional<QString> spaceName;
    for (const SpaceInfo &s : session.spaces()) {
        if (spaceId && s.id == *spaceId) {
            spaceName = s.name;
        }
    }
    const ConfirmationTexts texts = UrlHandoff::confirmationTexts(m_plan, email, spaceName);
    if (m_question && account == m_askedAccount && spaceId == m_askedSpace) {
        m_question->update(texts);
        return;
    }
    if (m_question) {
        m_question->withdraw();
    }
    m_askedAccount = account;
    m_askedSpace = spaceId;
    QPointer<HandoffConfirmer> self(this);
    m_question = m_deps.confirm(texts, [self, round = m_round](bool confirmed) {
        if (self) {
            self->answered(confirmed, round);
        }
    });
}

void HandoffConfirmer::answered(bool confirmed, quint64 round) {
    if (round != m_round) {
        return;
    }
    m_question.reset();
    if (!confirmed) {
        // What arrived while the question was open goes with it, and so does,
        // for a while, whatever comes next.
        if (!m_pending.isEmpty() || m_isPlanning) {
            m_deps.warn(QStringLiteral("dropvane: hand-overs that arrived while the question was open "
                                       "were dropped with it"));
        }
        m_pending.clear();
        m_gatherTask.cancel();
        m_quietUntil = m_deps.clock.now() + cancelledQuiet;
        reset();
        return;
    }
    // The question named an account and a space; if either changed while it
    // was open, the answer was about somewhere else.
    const SessionStore &session = m_deps.session;
    if (!session.isSignedIn()) {
        reset();
        return;
    }
    if (session.currentAccountId() != m_askedAccount || session.selectedSpaceId() != m_askedSpace) {
        ask();
        return;
    }
    const QList<IntakeFile> files = m_plan.files;
    // Paths still being planned were not on the question: they get one of their own.
    QStringList unshown = m_paths;
    for (const QString &path : std::as_const(m_shownPaths)) {
        unshown.removeOne(path);
    }
    reset();
    m_deps.deliver(files);
    m_pending = unshown + m_pending;
    plan();
}

void HandoffConfirmer::reset() {
    ++m_round;
    m_paths.clear();
    m_shownPaths.clear();
    m_plan = {};
    if (m_question) {
        m_question->withdraw();
        m_question.reset();
    }
    m_askedAccount.reset();
    m_askedSpace.reset();
}

} // namespace dropvane
