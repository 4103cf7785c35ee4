#pragma once

#include "platform/Clock.h"
#include "upload/UploadManager.h"

#include <functional>
#include <optional>

namespace dropvane {

// Passes a row's progress on at most once per interval: the first value at
// once, later ones when the interval since the last one has passed, and the
// latest of a burst at the interval's end, so the last word is never lost.
// A value equal to the last one passed on is dropped, and no timer is pending
// unless a newer value waits: a transfer that stands still costs nothing.
class ProgressThrottle {
public:
    static constexpr Milliseconds defaultInterval{100}; // 10 updates a second

    ProgressThrottle(Clock &clock, Milliseconds interval,
                     std::function<void(const UploadProgress &)> publish);
    ~ProgressThrottle();
    ProgressThrottle(const ProgressThrottle &) = delete;
    ProgressThrottle &operator=(const ProgressThrottle &) = delete;

    void offer(const UploadProgress &progress);
    // Whether a newer value waits for the interval's end.
    bool isHolding() const { return m_pending.isActive(); }

private:
    void publish();

    Clock &m_clock;
    Milliseconds m_interval;
    std::function<void(const UploadProgress &)> m_publish;
    std::optional<UploadProgress> m_published;
    Milliseconds m_publishedAt{0};
    UploadProgress m_latest;
    TimerHandle m_pending;
};

} // namespace dropvane
