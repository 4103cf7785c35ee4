#include "DropIntake.h"

#include "FileOrder.h"
#include "upload/FileAcceptance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace dropvane {

namespace {

// QFileDialog picks either files or one folder; this one takes both: "Open"
// on a selection that exists returns it as it is, folders included, while a
// double click still walks into a folder.
class FilesAndFoldersDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        const QStringList chosen = selectedFiles();
        const bool allExist =
            !chosen.isEmpty() && std::all_of(chosen.begin(), chosen.end(),
                                             [](const QString &path) { return QFileInfo::exists(path); });
        if (allExist) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

QString acceptedFilesFilter() {
    QStringList patterns;
    for (const QString &extension : allowedExtensions()) {
        patterns.append(QStringLiteral("*.") + extension);
    }
    patterns.sort();
    return QStringLiteral("Documents (%1)").arg(patterns.join(QLatin1Char(' ')));
}

} // namespace

bool loadFileURLs(const QList<QUrl> &dropped, FileURLsCompletion completion) {
    if (dropped.isEmpty()) {
        return false;
    }
    QList<QUrl> files;
    for (const QUrl &url : dropped) {
        if (url.isLocalFile()) {
            files.append(url);
        }
    }
    // Later, as a drop's answers arrive after the drop has been acknowledged.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [files = sortedByFileName(std::move(files)), completion = std::move(completion)] {
                           if (completion) {
                               completion(files);
                           }
                       });
    return true;
}

namespace {
// The folder of the last confirmed choice, for this session only.
QString &lastChooserFolder() {
    static QString folder;
    return folder;
}
} // namespace

QString chooserStartFolder(const QString &lastUsed, const QString &home) {
    if (!lastUsed.isEmpty() && QFileInfo(lastUsed).isDir())
        return lastUsed;
    return home;
}

QPointer<QFileDialog> presentFilePicker(FileURLsCompletion completion) {
    auto *dialog = new FilesAndFoldersDialog;
    dialog->setDirectory(chooserStartFolder(lastChooserFolder(), QDir::homePath()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    // An ordinary window: a dialog without a parent is made the transient of
    // the application's window group, the sticky dock's, which KWin keeps on
    // every desktop and gives the focus to when the dialog closes.
    dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    // Qt's own dialog: the desktop's native choosers take files or folders, never both.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(acceptedFilesFilter());
    dialog->setWindowTitle(QStringLiteral("Choose files for Dropvane"));
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, completion = std::move(completion)] {
        lastChooserFolder() = dialog->directory().absolutePath();
        QList<QUrl> chosen;
        for (const QString &path : dialog->selectedFiles()) {
            chosen.append(QUrl::fromLocalFile(path));
        }
        if (completion && !chosen.isEmpty()) {
            completion(chosen);
        }
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

} // namespace dropvane
