/*
 * Builds the contents of the status menu and of the question asked before quitting, as plain
 * values made from the arguments alone. Nothing here shows a menu or performs an action: each
 * clickable entry carries the StatusAction its caller is to carry out.
 */
#include "app/StatusMenu.h"

namespace dropvane {

QList<StatusMenuEntry> statusMenuEntries(const StatusMenuState &state) {
    const auto item = [](const QString &title, StatusAction action) {
        return StatusMenuEntry{title, action, false, false};
    };
    const auto checkable = [](const QString &title, StatusAction action, bool checked) {
        return StatusMenuEntry{title, action, true, checked};
    };
    // Left as constructed, it has no action, which is what isSeparator() tests.
    const StatusMenuEntry separator;
    // Both edge items read the one isOnLeftEdge flag, so exactly one of them is checked.
    return {
        item(QStringLiteral("Open Dropvane"), StatusAction::openDropper),
        item(QStringLiteral("Instructions"), StatusAction::showInstructions),
        item(QStringLiteral("Move Focus to Dock"), StatusAction::focusDock),
        separator,
        checkable(QStringLiteral("Keep Open"), StatusAction::togglePinned, state.isPinned),
        checkable(QStringLiteral("Show Side Tab"), StatusAction::toggleTab, state.showsTab),
        checkable(QStringLiteral("Tab on Left Edge"), StatusAction::edgeLeft, state.isOnLeftEdge),
        checkable(QStringLiteral("Tab on Right Edge"), StatusAction::edgeRight, !state.isOnLeftEdge),
        checkable(QStringLiteral("Open at Login"), StatusAction::toggleOpenAtLogin, state.opensAtLogin),
        separator,
        item(QStringLiteral("Check for Updates\u2026"), StatusAction::checkForUpdates),
        item(QStringLiteral("About Dropvane ") + state.version, StatusAction::showAbout),
        item(QStringLiteral("Quit Dropvane"), StatusAction::quit),
    };
}

QuitQuestion quitQuestion(int running) {
    // Only 1 takes the singular wording; 3 gives "3 uploads are still running. Quit anyway?".
    const QString message = running == 1 ? QStringLiteral("1 upload is still running. Quit anyway?")
                                         : QStringLiteral("%1 uploads are still running. Quit anyway?").arg(running);
    return {message, QStringLiteral("Quit"), QStringLiteral("Cancel")};
}

} // namespace dropvane
