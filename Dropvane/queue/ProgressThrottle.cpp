/*
 * Thins out a stream of progress values for a callback. Each offer replaces the latest value, and
 * publish hands on whatever is latest when it runs, either straight from offer or from the one
 * timer.
 */
#include "ProgressThrottle.h"

namespace dropvane {

ProgressThrottle::ProgressThrottle(Clock &clock, Milliseconds interval,
                                   std::function<void(const UploadProgress &)> publish)
    : m_clock(clock)
    , m_interval(interval)
    , m_publish(std::move(publish)) {}

ProgressThrottle::~ProgressThrottle() {
    m_pending.cancel();
}

void ProgressThrottle::offer(const UploadProgress &progress) {
    m_latest = progress;
    if (m_pending.isActive()) {
        return; // the pending timer passes on the latest value
    }
    // Checked after the timer test: with a timer pending, even a return to the published value
    // must replace m_latest, and the timer then finds nothing new.
    if (m_published && *m_published == progress) {
        return;
    }
    const Milliseconds now = m_clock.now();
    if (!m_published || now - m_publishedAt >= m_interval) {
        publish();
        return;
    }
    // Waits only for the rest of the interval: published at 500 and offered at 540 with 100 ms
    // gives 60 ms.
    m_pending = m_clock.singleShot(m_publishedAt + m_interval - now, [this] {
        if (!m_published || !(*m_published == m_latest)) {
            publish();
        }
    });
}

void ProgressThrottle::publish() {
    m_published = m_latest;
    m_publishedAt = m_clock.now();
    m_publish(m_latest);
}

} // namespace dropvane
