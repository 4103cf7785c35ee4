#pragma once

// A handler of "dropvaneapp:" URLs registered the freedesktop way in private
// folders: a script that logs its process id and the URL it was given. GIO
// finds it through the XDG variables that environment() sets.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace dropvane::test {

class PrivateHandler {
public:
    // Creates config/, data/ and an empty system folder under `root`.
    explicit PrivateHandler(const QString &root);

    bool isValid() const { return m_valid; }
    QString configHome() const { return m_configHome; }
    QString dataHome() const { return m_dataHome; }

    // The XDG variables that make GIO find only this handler, with the handler
    // logging into `log`.
    QProcessEnvironment environment(const QString &log) const;
    // The same, set on this process (before GLib first reads them).
    void exportToThisProcess(const QString &log) const;

    // A process id taken just now: later ones follow it, cyclically.
    static pid_t freshProcessId();
    // The URLs written into `log`, in the order they were launched after
    // `before`. Handlers run concurrently, so the order of their lines is not
    // the launch order; their process ids, allocated at launch, are.
    static QStringList receivedURLs(const QString &log, pid_t before);

private:
    QString m_root;
    QString m_configHome;
    QString m_dataHome;
    QString m_empty;
    bool m_valid = false;
};

} // namespace dropvane::test
