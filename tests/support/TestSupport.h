#pragma once

#include "upload/UploadError.h"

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

// Runs the task's remaining work in a nested event loop and captures its result.
template <typename T> Outcome<T> outcomeOf(QCoro::Task<T> &&task)
{
    Outcome<T> outcome;
    try {
        outcome.value = QCoro::waitFor(std::move(task));
    } catch (const UploadError &error) {
        outcome.uploadError = error;
        outcome.errorDescription = error.description();
    } catch (const std::exception &error) {
        outcome.errorDescription = describe(error);
    }
    return outcome;
}

// Creates `dir/name` holding `content`; returns its path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content);
// Creates `dir/name` of `size` bytes without writing them (a sparse file of zeros).
QString writeSparseFile(const QTemporaryDir &dir, const QString &name, qint64 size);
// Deterministic pseudo-random bytes, so round trips catch misplaced pieces.
QByteArray patternBytes(qint64 size, quint32 seed = 1);
// Creates `dir/name` holding patternBytes(size, seed), written in blocks.
QString writePatternFile(const QTemporaryDir &dir, const QString &name, qint64 size, quint32 seed = 1);

} // namespace dropvane::test
