#pragma once

#include <QObject>
#include <QPointer>

#include "Error.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace dropvane {

using Milliseconds = std::chrono::milliseconds;

// A scheduled callback that can be cancelled; cancelling after it fired is a no-op.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<bool> cancelled)
        : m_cancelled(std::move(cancelled)) {}
    void cancel();
    bool isActive() const;

private:
    std::shared_ptr<bool> m_cancelled;
};

// Raised inside a coroutine whose sleep was cancelled (its clock went away).
class CancellationError final : public Error {
public:
    QString description() const override { return QStringLiteral("The operation was cancelled."); }
};

// Every timer of the application goes through a Clock so that tests can run in
// virtual time instead of waiting for real seconds.
class Clock {
public:
    virtual ~Clock();

    // Monotonic time since an arbitrary origin.
    virtual Milliseconds now() const = 0;
    virtual TimerHandle singleShot(Milliseconds delay, std::function<void()> callback) = 0;

    // Suspends the calling coroutine for `delay`; throws CancellationError when the
    // timer is dropped without firing.
    QCoro::Task<void> sleep(Milliseconds delay);
};

class SystemClock final : public Clock {
public:
    Milliseconds now() const override;
    TimerHandle singleShot(Milliseconds delay, std::function<void()> callback) override;

    static SystemClock &shared();
};

// Virtual time for tests: nothing fires until `advance` moves time past it.
class ManualClock final : public QObject, public Clock {
    Q_OBJECT
public:
    explicit ManualClock(QObject *parent = nullptr);
    ~ManualClock() override;

    Milliseconds now() const override { return m_now; }
    TimerHandle singleShot(Milliseconds delay, std::function<void()> callback) override;

    // Fires every timer due within `by`, in due order, each at its own time.
    void advance(Milliseconds by);
    int pendingCount() const;
    // Delay until the earliest pending timer, or -1 ms when none is pending.
    Milliseconds nextDelay() const;

Q_SIGNALS:
    void timerScheduled();

private:
    struct Entry {
        Milliseconds due;
        quint64 order;
        std::shared_ptr<bool> cancelled;
        std::function<void()> callback;
    };
    std::vector<Entry> m_entries;
    Milliseconds m_now{0};
    quint64 m_nextOrder = 0;
};

} // namespace dropvane
