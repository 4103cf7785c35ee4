#pragma once

#include <QtGlobal>

#include <chrono>
#include <deque>

namespace dropvane {

// Judges whether a transfer still moves well enough to keep waiting for it.
// It has stalled when no byte moved for the request's timeout (idle), or when,
// once it has run that long, fewer bytes than the minimum rate allows moved
// over the last timeout (too slow): a server that trickles a byte a second
// then fails within one timeout like one that says nothing. Pure: every call
// is given the time, so tests decide it.
class TransferPace {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    enum class Verdict { moving, idle, tooSlow };

    // `window` is the request's timeout; `minimumBytesPerSecond` the slowest
    // pace that is still a transfer.
    TransferPace(std::chrono::milliseconds window, qint64 minimumBytesPerSecond, TimePoint start);

    // Bytes moved so far, up and down together (never decreasing).
    void record(qint64 totalMoved, TimePoint now);
    Verdict check(TimePoint now);
    // When `check` may next say something else, while it says `moving`.
    TimePoint nextCheck(TimePoint now) const;

    // The fewest bytes a window must see.
    qint64 floorBytes() const { return m_floorBytes; }

private:
    // Bytes moved within one slice of the window, the slice starting at `start`.
    struct Slice {
        TimePoint start;
        qint64 bytes = 0;
    };
    void forgetBefore(TimePoint now);
    qint64 movedWithinWindow(TimePoint now) const;

    std::chrono::milliseconds m_window;
    std::chrono::milliseconds m_slice;
    qint64 m_floorBytes;
    TimePoint m_start;
    TimePoint m_lastMoved;
    qint64 m_total = 0;
    std::deque<Slice> m_slices; // oldest first, at most one window and a slice long
};

} // namespace dropvane
