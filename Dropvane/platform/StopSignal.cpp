/*
 * Runs the registered callbacks a single time when a stop arrives; from then on it hands out keys
 * without storing anything.
 */
#include "StopSignal.h"

#include <utility>

namespace dropvane {

void StopSignal::stop() {
    if (m_stopped.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // A listener may forget others (or itself) while it runs.
    while (!m_listeners.empty()) {
        auto first = m_listeners.begin();
        Listener listener = std::move(first->second);
        // Erased before the call, so a listener that forgets its own key finds it already gone.
        m_listeners.erase(first);
        listener();
    }
}

quint64 StopSignal::listen(Listener listener) {
    const quint64 key = m_nextKey++;
    if (!isStopped()) {
        m_listeners.emplace(key, std::move(listener));
    }
    return key;
}

void StopSignal::forget(quint64 key) {
    m_listeners.erase(key);
}

} // namespace dropvane
