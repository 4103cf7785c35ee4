/*
 * Looks for Thunar on PATH and has a separate helper program add the menu item, then turns the way
 * that helper ended and what it printed into an Outcome.
 */
#include "ThunarActionSetup.h"

#include <QProcess>
#include <QStandardPaths>

namespace dropvane {

ThunarActionSetup::~ThunarActionSetup() = default;

HelperThunarActionSetup::HelperThunarActionSetup(QString applicationDirectory)
    : m_applicationDirectory(std::move(applicationDirectory)) {}

bool HelperThunarActionSetup::isThunarInstalled() const {
    return !QStandardPaths::findExecutable(QStringLiteral("thunar")).isEmpty();
}

ThunarActionSetup::Outcome HelperThunarActionSetup::addAction() {
    const QString helper =
        QStandardPaths::findExecutable(QStringLiteral("dropvane-handoff"), {m_applicationDirectory});
    if (helper.isEmpty()) {
        return Outcome::unavailable;
    }
    QProcess process;
    // Only standard error is passed through to our own; standard output stays readable here,
    // because the result below is taken from it.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(helper, {QStringLiteral("--install-thunar-action")});
    // Blocks the caller for up to timeoutMs. A helper that could not be started also ends up here,
    // as does one that crashed.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(1000);
        return Outcome::failed;
    }
    if (process.exitCode() != 0) {
        return Outcome::failed;
    }
    // The helper's one line tells a present item from one it added or mended.
    return process.readAllStandardOutput().contains("already") ? Outcome::alreadyPresent : Outcome::added;
}

} // namespace dropvane
