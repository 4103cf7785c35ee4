/*
 * Merges bursts of counts for a callback, timed by the clock. Each offer overwrites the latest
 * value, then publishes it, leaves it to the running timer or starts one. Both ways end in
 * publish, which reads the latest value at that moment, not the one that started the timer.
 */
#include "CountsThrottle.h"

namespace dropvane {

CountsThrottle::CountsThrottle(Clock &clock, Milliseconds interval,
                               std::function<void(const QueueCounts &)> publish)
    : m_clock(clock)
    , m_interval(interval)
    , m_publish(std::move(publish)) {}

CountsThrottle::~CountsThrottle() {
    m_pending.cancel();
}

bool CountsThrottle::passesAtOnce(const QueueCounts &shown, const QueueCounts &next, bool settled,
                                  std::optional<Milliseconds> sinceShown, Milliseconds interval) {
    return next.items != shown.items || settled || !sinceShown || *sinceShown >= interval;
}

void CountsThrottle::offer(const QueueCounts &counts, bool settled) {
    m_latest = counts;
    if (m_latest == m_shown) {
        return; // a pending timer finds nothing new and passes nothing on
    }
    const Milliseconds now = m_clock.now();
    const std::optional<Milliseconds> since =
        m_shownAt ? std::optional<Milliseconds>(now - *m_shownAt) : std::nullopt;
    if (passesAtOnce(m_shown, m_latest, settled, since, m_interval)) {
        m_pending.cancel();
        publish();
        return;
    }
    if (m_pending.isActive()) {
        return; // the pending timer passes on the latest value
    }
    // m_shownAt is set here, since passesAtOnce says yes without it. Shown at 1000 and offered at
    // 1030 with a 100 ms interval, the value waits 70 ms.
    m_pending = m_clock.singleShot(*m_shownAt + m_interval - now, [this] {
        if (!(m_latest == m_shown)) {
            publish();
        }
    });
}

void CountsThrottle::publish() {
    // Stored before the callback runs, so a listener that reads shown() gets the new counts.
    m_shown = m_latest;
    m_shownAt = m_clock.now();
    m_publish(m_shown);
}

} // namespace dropvane
