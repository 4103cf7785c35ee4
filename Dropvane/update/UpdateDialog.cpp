#include "update/UpdateDialog.h"

#include "platform/Workspace.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

namespace dropvane {

namespace {

// Long notes would make a dialog taller than the screen; the release page has them all.
constexpr qsizetype maxNotesLength = 600;
constexpr int minimumWidth = 380;

QString elided(const QString &text) {
    if (text.size() <= maxNotesLength) {
        return text;
    }
    return text.left(maxNotesLength).trimmed() + QChar(0x2026);
}

} // namespace

UpdateDialogTexts updateDialogTexts(const UpdateCheckResult &result) {
    UpdateDialogTexts texts;
    texts.windowTitle = QStringLiteral("Software Update");
    texts.acceptButton = QStringLiteral("OK");
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::upToDate:
        texts.text = QStringLiteral("You're up to date!");
        texts.informativeText = QStringLiteral("Dropvane %1 is currently the newest version available.")
                                    .arg(result.currentVersion);
        break;
    case UpdateCheckResult::Outcome::newer: {
        texts.text = QStringLiteral("A new version of Dropvane is available!");
        texts.informativeText = QStringLiteral("Dropvane %1 is now available \u2013 you have %2. "
                                               "Would you like to open its release page to download it?")
                                    .arg(result.release.version, result.currentVersion);
        const QString notes = result.release.notes.trimmed();
        if (!notes.isEmpty()) {
            texts.informativeText += QStringLiteral("\n\nRelease notes:\n") + elided(notes);
        }
        texts.acceptButton = QStringLiteral("Open Release Page");
        texts.laterButton = QStringLiteral("Later");
        break;
    }
    case UpdateCheckResult::Outcome::failed:
        texts.text = QStringLiteral("Dropvane couldn't check for updates.");
        texts.informativeText = result.failure;
        texts.isWarning = true;
        break;
    }
    return texts;
}

std::unique_ptr<QMessageBox> makeUpdateDialog(const UpdateCheckResult &result, QWidget *parent) {
    const UpdateDialogTexts texts = updateDialogTexts(result);
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("updateDialog"));
    box->setIcon(texts.isWarning ? QMessageBox::Warning : QMessageBox::Information);
    box->setWindowTitle(texts.windowTitle);
    box->setTextFormat(Qt::PlainText);
    box->setText(texts.text);
    // The informative label guesses its format and opens links by itself, so it
    // gets the notes as escaped markup: whatever the feed says shows as written.
    box->setInformativeText(Qt::convertFromPlainText(texts.informativeText, Qt::WhiteSpaceNormal));
    QPushButton *accept = box->addButton(texts.acceptButton, QMessageBox::AcceptRole);
    box->setDefaultButton(accept);
    if (!texts.laterButton.isEmpty()) {
        box->setEscapeButton(box->addButton(texts.laterButton, QMessageBox::RejectRole));
    } else {
        box->setEscapeButton(accept);
    }
    // A message box is as wide as its first line; a short one would wrap the
    // informative text into a narrow column.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        grid->addItem(new QSpacerItem(minimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

void presentUpdateResult(const UpdateCheckResult &result, Workspace &workspace, QWidget *parent) {
    const std::unique_ptr<QMessageBox> box = makeUpdateDialog(result, parent);
    // The user asked from the tray: the answer comes up in front, as an
    // ordinary window of the current desktop that others may cover. Without a
    // parent a dialog is made the transient of the application's window group,
    // the sticky dock's, which KWin keeps on every desktop and above, and gives
    // the focus to when the dialog closes.
    if (!parent) {
        box->setWindowFlags((box->windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    }
    box->show();
    box->raise();
    box->activateWindow();
    box->exec();
    if (result.outcome == UpdateCheckResult::Outcome::newer && box->clickedButton() == box->defaultButton() &&
        isOfferableReleasePage(result.release.releasePage)) {
        workspace.open(result.release.releasePage);
    }
}

} // namespace dropvane
