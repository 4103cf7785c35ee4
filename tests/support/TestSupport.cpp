/*
 * Helpers shared by the tests: dropping root, draining the event loop and creating files with
 * known content. The file helpers abort the whole test run through qFatal when the disk refuses,
 * so callers can use the returned path without checking it.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <grp.h>
#include <unistd.h>

namespace dropvane::test {

bool giveUpRoot() {
    if (geteuid() != 0) {
        return true;
    }
    constexpr gid_t nogroup = 65534;
    constexpr uid_t nobody = 65534;
    // The order matters: groups and group id can be changed only while the process is still
    // privileged, so the user id goes last. Setting the real, effective and saved ids together
    // leaves no way back.
    return setgroups(0, nullptr) == 0 && setresgid(nogroup, nogroup, nogroup) == 0 &&
           setresuid(nobody, nobody, nobody) == 0;
}

void settle(int rounds) {
    // One pass is not enough, because handling an event can post another or start a zero-delay
    // timer that is picked up in a later round.
    for (int round = 0; round < rounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too, so a test never runs on a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) {
        qFatal("cannot write test file");
    }
    return path;
}

QString writeSparseFile(const QTemporaryDir &dir, const QString &name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(size)) {
        qFatal("cannot create sparse test file");
    }
    return path;
}

QByteArray patternBytes(qint64 size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed * 2654435761u + 1;
    for (qint64 i = 0; i < size; ++i) {
        // Arithmetic wraps modulo 2^32. Seed 0 starts at state 1, the first step gives 1015568748,
        // and its top eight bits make the first byte 60. The top bits are used because the low
        // bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u; // LCG: cheap and reproducible
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

QString writePatternFile(const QTemporaryDir &dir, const QString &name, qint64 size, quint32 seed) {
    return writeFile(dir, name, patternBytes(size, seed));
}

} // namespace dropvane::test
