#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QFileDialog;

namespace dropvane {

using FileURLsCompletion = std::function<void(const QList<QUrl> &)>;

// The URLs of a drop ("text/uri-list", one per dropped item) turned into the
// local files handed to the queue. An empty drop is declined (false, and the
// completion never runs); otherwise the drop is accepted (true) and the
// completion runs once, later, on the main thread, with the local files sorted
// by name (sortedByFileName), possibly none.
bool loadFileURLs(const QList<QUrl> &dropped, FileURLsCompletion completion);

// Opens the file chooser without blocking: several files and folders at once,
// filtered to the accepted extensions, brought to the front. On confirmation the
// completion gets the chosen URLs in the chooser's order; on cancel nothing
// happens. The dialog deletes itself when closed; the pointer is for tests.
// It opens in the folder last confirmed in it during this session, else in the
// user's home (never in the process's working folder).
QPointer<QFileDialog> presentFilePicker(FileURLsCompletion completion);

// Where the chooser opens: `lastUsed` while it is still a folder, else `home`.
QString chooserStartFolder(const QString &lastUsed, const QString &home);

} // namespace dropvane
