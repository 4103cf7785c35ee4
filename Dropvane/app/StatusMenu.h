#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace dropvane {

// What the status menu's items do.
enum class StatusAction {
    openDropper,
    showInstructions,
    focusDock,
    togglePinned,
    toggleTab,
    edgeLeft,
    edgeRight,
    toggleOpenAtLogin,
    checkForUpdates,
    showAbout,
    quit,
};

// The state the menu's check marks and version are read from when it opens.
struct StatusMenuState {
    bool isPinned = false;
    bool showsTab = true;
    bool isOnLeftEdge = false;
    bool opensAtLogin = false;
    QString version; // empty when unknown
};

struct StatusMenuEntry {
    QString title;                      // empty for a separator
    std::optional<StatusAction> action; // none for a separator
    bool isCheckable = false;
    bool isChecked = false;

    bool isSeparator() const { return !action.has_value(); }
    friend bool operator==(const StatusMenuEntry &, const StatusMenuEntry &) = default;
};

// The thirteen entries of the status menu, in order.
QList<StatusMenuEntry> statusMenuEntries(const StatusMenuState &state);

// What "Quit Dropvane" asks while uploads wait or run.
struct QuitQuestion {
    QString message;
    QString quitButton;
    QString cancelButton;
    friend bool operator==(const QuitQuestion &, const QuitQuestion &) = default;
};

// The question for `running` (at least 1) uploads waiting or sending.
QuitQuestion quitQuestion(int running);

} // namespace dropvane
