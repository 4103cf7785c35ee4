#pragma once

#include "platform/Clock.h"

#include <functional>
#include <optional>

namespace dropvane {

// The queue's counts as the dropper's summary shows them ("3 of 10 sent, 1 failed").
struct QueueCounts {
    int completed = 0;
    int items = 0;
    int failed = 0;
    friend bool operator==(const QueueCounts &, const QueueCounts &) = default;
};

// Passes the counts on at most once per interval while files are being sent:
// a folder of thousands of small files would otherwise lay the summary out and
// draw it again for every file. The first change passes at once, the latest of
// a burst at the interval's end. A new number of items (files added or
// cleared) and the counts once nothing waits or sends pass at once, so what
// the user did and the final word show without delay. One timer at most, and
// only while a newer value waits.
class CountsThrottle {
public:
    static constexpr Milliseconds defaultInterval{100}; // 10 updates a second

    CountsThrottle(Clock &clock, Milliseconds interval, std::function<void(const QueueCounts &)> publish);
    ~CountsThrottle();
    CountsThrottle(const CountsThrottle &) = delete;
    CountsThrottle &operator=(const CountsThrottle &) = delete;

    // `settled`: nothing waits or sends any more.
    void offer(const QueueCounts &counts, bool settled);
    const QueueCounts &shown() const { return m_shown; }
    // Whether a newer value waits for the interval's end.
    bool isHolding() const { return m_pending.isActive(); }

    // Whether `next` is passed on at once, `sinceShown` after the value shown
    // now was (nothing: none was yet). Pure.
    static bool passesAtOnce(const QueueCounts &shown, const QueueCounts &next, bool settled,
                             std::optional<Milliseconds> sinceShown, Milliseconds interval);

private:
    void publish();

    Clock &m_clock;
    Milliseconds m_interval;
    std::function<void(const QueueCounts &)> m_publish;
    QueueCounts m_shown;
    std::optional<Milliseconds> m_shownAt;
    QueueCounts m_latest;
    TimerHandle m_pending;
};

} // namespace dropvane
