#pragma once

#include "upload/UploadError.h"

#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace dropvane::test {

// Either the value of a finished task or what it threw.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::optional<UploadError> uploadError; // when it threw an UploadError
    QString errorDescription;               // when it threw anything
    bool failed() const { return !value.has_value(); }
};

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T> *outcome, QEventLoop *loop, bool *done) {
    try {
        outcome->value = co_await std::move(task);
    } catch (const UploadError &error) {
        outcome->uploadError = error;
        outcome->errorDescription = error.description();
    } catch (const std::exception &error) {
        outcome->errorDescription = describe(error);
    }
    *done = true;
    loop->quit();
}
} // namespace detail

// Runs the task's remaining work in a nested event loop and captures its
// result or failure. (QCoro::waitFor of this QCoro version never returns when
// the task throws.)
template <typename T> Outcome<T> outcomeOf(QCoro::Task<T> &&task) {
    Outcome<T> outcome;
    QEventLoop loop;
    bool done = false;
    QCoro::Task<void> runner = detail::capture(std::move(task), &outcome, &loop, &done);
    if (!done) {
        loop.exec();
    }
    return outcome;
}

// When running as root, becomes "nobody" for good (all threads), so that file
// permissions apply to the test; call before any thread starts. False when that fails.
bool giveUpRoot();

// Runs posted events and timers that are already due, a fixed number of rounds:
// enough for in-memory answers and the work they trigger, without real waits.
void settle(int rounds = 50);

// Creates `dir/name` holding `content`; returns its path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content);
// Creates `dir/name` of `size` bytes without writing them (a sparse file of zeros).
QString writeSparseFile(const QTemporaryDir &dir, const QString &name, qint64 size);
// Deterministic pseudo-random bytes, so round trips catch misplaced pieces.
QByteArray patternBytes(qint64 size, quint32 seed = 1);
// Creates `dir/name` holding patternBytes(size, seed), written in blocks.
QString writePatternFile(const QTemporaryDir &dir, const QString &name, qint64 size, quint32 seed = 1);

} // namespace dropvane::test
