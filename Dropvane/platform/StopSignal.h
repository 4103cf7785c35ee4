#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <map>

namespace dropvane {

// Lets whoever started a piece of work end it early. The work checks
// `isStopped` between its steps (a worker thread may read it too) and listens
// while it waits, so a stop ends a wait at once instead of after it. Listeners
// are added, removed and called on the main thread.
class StopSignal {
public:
    using Listener = std::function<void()>;

    StopSignal() = default;
    StopSignal(const StopSignal &) = delete;
    StopSignal &operator=(const StopSignal &) = delete;

    // Stops once: later calls do nothing. Every listener runs, in the order added.
    void stop();
    bool isStopped() const { return m_stopped.load(std::memory_order_acquire); }
    // The flag itself, for a worker thread that polls it.
    const std::atomic<bool> &flag() const { return m_stopped; }

    // Runs `listener` at the stop; returns a key for `forget`. A listener added
    // after the stop is not called: the caller checks `isStopped` first.
    quint64 listen(Listener listener);
    void forget(quint64 key);

private:
    std::atomic<bool> m_stopped{false};
    std::map<quint64, Listener> m_listeners;
    quint64 m_nextKey = 1;
};

} // namespace dropvane
