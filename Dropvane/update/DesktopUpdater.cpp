/*
 * Joins the user's request for an update check to a dialog: a flag admits one check at a time, and
 * a coroutine awaits the checker, then presents its answer.
 */
#include "update/DesktopUpdater.h"

#include "update/UpdateDialog.h"

#include <QPointer>

namespace dropvane {

DesktopUpdater::DesktopUpdater(UpdateChecker::Dependencies dependencies, Workspace &workspace)
    : m_checker(std::make_unique<UpdateChecker>(std::move(dependencies)))
    , m_workspace(workspace) {}

DesktopUpdater::~DesktopUpdater() = default;

void DesktopUpdater::checkForUpdates() {
    if (m_isChecking) {
        return;
    }
    // A QCoro task runs at once up to its first wait, so the flag is set before this call returns;
    // dropping the task does not stop it.
    QCoro::Task<void> check = checkAndPresent();
    Q_UNUSED(check);
}

QCoro::Task<void> DesktopUpdater::checkAndPresent() {
    m_isChecking = true;
    QPointer<UpdateChecker> alive(m_checker.get());
    const UpdateCheckResult result = co_await m_checker->checkNow();
    // The checker is owned by this object, so a null pointer means the members used below are gone
    // too. The test has to stay ahead of them.
    if (!alive) {
        co_return; // the updater went away while the feed was read
    }
    m_isChecking = false;
    presentUpdateResult(result, m_workspace);
}

} // namespace dropvane
