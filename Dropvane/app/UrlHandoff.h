#pragma once

#include "platform/Clock.h"
#include "platform/Confirmation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace dropvane {

class SessionStore;

// One path of a "dropvaneapp://file" URL after it was resolved and walked.
struct HandedOverItem {
    QString path; // resolved: links and "/proc/self/cwd" name what they lead to
    bool isFolder = false;
    qsizetype documents = 0; // the accepted files it stands for
};

// What the user is asked to confirm, and what is sent when they do.
struct HandoffPlan {
    QList<HandedOverItem> items;
    QList<QUrl> files; // in the order handed over; a folder's files in path order
};

namespace UrlHandoff {

// Resolves each absolute path and walks folders without leaving them (links
// that lead out and hidden entries are skipped); a hidden path handed over is
// left out as a whole. Reads the file system: run it off the main thread.
HandoffPlan plan(const QStringList &paths);

// The question naming what goes where: the file, or the documents of a folder,
// the space and the account's e-mail.
ConfirmationTexts confirmationTexts(const QList<HandedOverItem> &items, const QString &email,
                                    const std::optional<QString> &spaceName);

} // namespace UrlHandoff

// Files named by "dropvaneapp://file" URLs, which any web page or program can
// send, are sent only after the user confirms them in a dialog. URLs arriving
// close together are asked about once; the walk of folders runs on a worker
// thread.
class HandoffConfirmer : public QObject {
    Q_OBJECT
public:
    using Confirm = std::function<void(const ConfirmationTexts &, std::function<void(bool)>)>;
    struct Dependencies {
        SessionStore &session;
        Clock &clock;
        Confirm confirm;                                  // shows the question; answers once
        std::function<void(const QList<QUrl> &)> deliver; // the confirmed files, as one drop
        std::function<void()> openDropper;                // where a signed-out user can sign in
        std::function<void(const QString &)> warn;        // one diagnostic line
    };

    // URLs arriving within this span of the first are asked about together.
    static constexpr Milliseconds gatherDelay{300};

    explicit HandoffConfirmer(Dependencies dependencies, QObject *parent = nullptr);
    ~HandoffConfirmer() override;

    void add(const QUrl &fileURL);
    bool isBusy() const { return m_isRunning || !m_pending.isEmpty(); }

private:
    QCoro::Task<void> run();
    QCoro::Task<bool> ask(const ConfirmationTexts &texts);

    Dependencies m_deps;
    QStringList m_pending;
    TimerHandle m_gatherTask;
    bool m_isRunning = false;
};

} // namespace dropvane
