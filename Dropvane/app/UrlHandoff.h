#pragma once

#include "platform/Clock.h"
#include "platform/Confirmation.h"
#include "queue/FileIntake.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace dropvane {

class SessionStore;

// One path of a "dropvaneapp://file" URL after it was resolved and walked.
struct HandedOverItem {
    QString path; // resolved: links and "/proc/self/cwd" name what they lead to
    bool isFolder = false;
    qsizetype documents = 0; // the accepted files it stands for, not named before it
};

// What the user is asked to confirm, and what is sent when they do.
struct HandoffPlan {
    QList<HandedOverItem> items;
    // In the order handed over, a folder's files in path order, each once,
    // with what it was when planned: what is sent must still be that file.
    QList<IntakeFile> files;
    // Paths that name nothing that exists: refused before any question.
    QStringList missing;
};

namespace UrlHandoff {

// Resolves each absolute path and walks folders without leaving them (links
// that lead out and hidden entries are skipped); a hidden path handed over is
// left out as a whole, a path that names nothing is refused. Reads the file
// system: run it off the main thread.
HandoffPlan plan(const QStringList &paths);

// The question naming what goes where: the file, or the documents of a folder,
// the space and the account's e-mail, and every file in a list.
ConfirmationTexts confirmationTexts(const HandoffPlan &plan, const QString &email,
                                    const std::optional<QString> &spaceName);

} // namespace UrlHandoff

// Files named by "dropvaneapp://file" URLs, which any web page or program can
// send, are sent only after the user confirms them in a question that names
// every one. URLs arriving close together are asked about once, and those that
// arrive while the question is open join it; after "Cancel" the question's URLs
// and, for a while, any further ones are dropped, so a page cannot wear the
// user down with questions. Folders are walked on a worker thread.
class HandoffConfirmer : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        SessionStore &session;
        Clock &clock;
        AskQuestion confirm;                                    // shows the question
        std::function<void(const QList<IntakeFile> &)> deliver; // the confirmed files, as one drop
        std::function<void()> openDropper;                      // where a signed-out user can sign in
        std::function<void(const QString &)> warn;              // one diagnostic line
    };

    // URLs arriving within this span of the first are asked about together.
    static constexpr Milliseconds gatherDelay{300};
    // After "Cancel", hand-overs are dropped for this long.
    static constexpr Milliseconds cancelledQuiet{10'000};

    explicit HandoffConfirmer(Dependencies dependencies, QObject *parent = nullptr);
    ~HandoffConfirmer() override;

    void add(const QUrl &fileURL);
    bool isBusy() const { return m_isPlanning || m_question || !m_pending.isEmpty(); }
    bool isAsking() const { return m_question != nullptr; }

private:
    void plan();
    QCoro::Task<void> runPlan(QStringList paths, quint64 round);
    void planned(const HandoffPlan &plan, const QStringList &paths, quint64 round);
    void answered(bool confirmed, quint64 round);
    void ask();
    // Ends the question and forgets what it was about.
    void reset();

    Dependencies m_deps;
    QStringList m_pending;    // arrived, not planned yet
    QStringList m_paths;      // what the open (or coming) question is about
    HandoffPlan m_plan;       // what the question shows
    QStringList m_shownPaths; // the paths m_plan was made of
    std::shared_ptr<OpenQuestion> m_question;
    std::optional<qint64> m_askedAccount; // where the question said the files go
    std::optional<QString> m_askedSpace;
    quint64 m_round = 0; // a plan or answer of an older round is stale
    bool m_isPlanning = false;
    std::optional<Milliseconds> m_quietUntil; // after a "Cancel"
    TimerHandle m_gatherTask;
};

} // namespace dropvane
