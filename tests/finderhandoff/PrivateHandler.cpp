/*
 * Builds a private XDG data and config tree in which a shell script is the default handler of
 * dropvaneapp URLs, and reads back what that script logged. The constructor writes the files, and
 * environment() or exportToThisProcess() then points a child or the current process at them. A
 * test takes freshProcessId() before it triggers anything and passes that id to receivedURLs(),
 * which uses it as the origin for sorting the log by launch.
 */
#include "PrivateHandler.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

namespace dropvane::test {

namespace {

// An existing file is replaced. A failed open or a short write gives false.
bool writeFile(const QString &path, const QByteArray &contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

long maximumProcessId() {
    QFile file(QStringLiteral("/proc/sys/kernel/pid_max"));
    if (!file.open(QIODevice::ReadOnly)) {
        return 1L << 22; // the kernel's upper limit
    }
    return file.readAll().trimmed().toLong();
}

} // namespace

PrivateHandler::PrivateHandler(const QString &root)
    : m_root(root)
    , m_configHome(root + QStringLiteral("/config"))
    , m_dataHome(root + QStringLiteral("/data"))
    , m_empty(root + QStringLiteral("/empty")) {
    // Leaving early keeps m_valid false, so callers learn of a failed folder through isValid().
    for (const QString &dir : {m_configHome, m_dataHome + QStringLiteral("/applications"), m_empty}) {
        if (!QDir().mkpath(dir)) {
            return;
        }
    }
    // The && chain stops at the first failure, so m_valid means that the script, its execute bit,
    // the desktop entry and the default association are all in place.
    const QString handler = root + QStringLiteral("/handler.sh");
    // Each test names its own log, so a late handler cannot write into another test's.
    m_valid =
        writeFile(handler,
                  "#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$1\" >> \"$DROPVANE_TEST_HANDLER_LOG\"\n") &&
        QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
        writeFile(m_dataHome + QStringLiteral("/applications/dropvane-test-handler.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Dropvane test handler\nExec=\"" +
                      QFile::encodeName(handler) +
                      "\" %u\nMimeType=x-scheme-handler/dropvaneapp;\nNoDisplay=true\n") &&
        writeFile(m_configHome + QStringLiteral("/mimeapps.list"),
                  "[Default Applications]\nx-scheme-handler/dropvaneapp=dropvane-test-handler.desktop\n");
}

QProcessEnvironment PrivateHandler::environment(const QString &log) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome);
    // Leaving these two unset would bring back the standard system folders, and with them whatever
    // handlers the machine has installed.
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), m_empty);
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_empty);
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    environment.insert(QStringLiteral("GIO_USE_VFS"), QStringLiteral("local"));
    environment.insert(QStringLiteral("DROPVANE_TEST_HANDLER_LOG"), log);
    return environment;
}

void PrivateHandler::exportToThisProcess(const QString &log) const {
    const QProcessEnvironment wanted = environment(log);
    for (const QString &name : wanted.keys()) {
        qputenv(name.toLocal8Bit().constData(), QFile::encodeName(wanted.value(name)));
    }
    // The loop only sets variables, so one that environment() removed would survive here without
    // this.
    qunsetenv("XDG_CURRENT_DESKTOP");
}

// The child ends with _exit, which skips the exit handlers and buffers inherited from the test,
// and waitpid reaps it.
pid_t PrivateHandler::freshProcessId() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A log that cannot be opened gives an empty list, which is also the result when no handler ran.
QStringList PrivateHandler::receivedURLs(const QString &logPath, pid_t before) {
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly)) {
        return {};
    }
    const long pidMax = maximumProcessId();
    QList<QPair<long, QString>> lines;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        // Only the first space separates the id from the URL, so later spaces stay in the URL.
        const qsizetype space = line.indexOf(' ');
        const long pid = line.left(space).toLong();
        // Distance from `before`, counted across the wrap of process ids. With pidMax 32768 and
        // before 32760, pid 32765 gives 5, and pid 305 gives -32455, then 313, so it sorts later.
        lines.append({((pid - before) % pidMax + pidMax) % pidMax, QString::fromUtf8(line.mid(space + 1))});
    }
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList urls;
    for (const auto &line : lines) {
        urls.append(line.second);
    }
    return urls;
}

} // namespace dropvane::test
