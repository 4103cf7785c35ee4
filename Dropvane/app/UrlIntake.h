#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace dropvane {

// Where one URL of the application's own scheme goes.
struct UrlRoute {
    enum class Kind {
        fileHandoff, // `fileURL` (an absolute path) goes to the dock once the user confirms it
        refused,     // a file hand-off whose path is relative (it would name whatever the
                     // running copy's working folder holds) or holds a control character
                     // (the system would read it only up to a NUL): it names nothing
        callback,    // give the URL to the session store, then open the dropper
    };
    Kind kind = Kind::callback;
    QUrl fileURL;
    QString refusal; // for refused: the line for standard error

    friend bool operator==(const UrlRoute &, const UrlRoute &) = default;
};

namespace UrlIntake {

// The host of `url` exactly as written (QUrl lower-cases hosts); empty when
// there is no authority.
QString rawHost(const QString &url);

// A URL whose host is "file" with a non-empty "path" query value is a file
// hand-off (refused unless the path is absolute and free of control
// characters); everything else is a callback.
UrlRoute route(const QString &url);

// Whether a URL handed in from outside (command line, D-Bus) is worth routing:
// an absolute, valid URL. Anything else is ignored.
bool isRoutable(const QString &url);

// Command-line arguments as URLs: URLs stay as written; a plain path becomes a
// file URL against `workingDirectory`.
QStringList urlsFromArguments(const QStringList &arguments, const QString &workingDirectory);

} // namespace UrlIntake

} // namespace dropvane
