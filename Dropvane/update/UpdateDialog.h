#pragma once

#include "update/UpdateChecker.h"

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace dropvane {

class Workspace;

// What the "Check for Updates…" dialog says for a result (pure, so a table can check it).
struct UpdateDialogTexts {
    QString windowTitle;
    QString text;            // the message in bold
    QString informativeText; // plain text, shown as written
    QString acceptButton;    // the default button
    QString laterButton;     // empty: only the default button
    bool isWarning = false;

    friend bool operator==(const UpdateDialogTexts &, const UpdateDialogTexts &) = default;
};

UpdateDialogTexts updateDialogTexts(const UpdateCheckResult &result);

// The dialog for a result, not yet shown; the feed's texts never become markup.
std::unique_ptr<QMessageBox> makeUpdateDialog(const UpdateCheckResult &result, QWidget *parent = nullptr);

// Shows the dialog modally; for a newer version its default button opens the
// release page through the workspace.
void presentUpdateResult(const UpdateCheckResult &result, Workspace &workspace, QWidget *parent = nullptr);

} // namespace dropvane
