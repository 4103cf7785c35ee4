/*
 * Sums bytes over a sliding window of time slices and compares them with a floor. Callers report
 * running totals to record, ask check for a verdict and use nextCheck to time the next question.
 * Slices that have left the window are dropped along the way.
 */
#include "TransferPace.h"

#include <algorithm>

namespace dropvane {

namespace {
// A window is kept as this many slices: the verdict may come up to one slice
// late, never early.
constexpr int slicesPerWindow = 16;
} // namespace

// A 16000 ms window at 100 bytes per second gives 1000 ms slices and a floor of 1600 bytes. The
// lower bounds keep a tiny window from yielding a zero slice.
TransferPace::TransferPace(std::chrono::milliseconds window, qint64 minimumBytesPerSecond, TimePoint start)
    : m_window(std::max(window, std::chrono::milliseconds(1)))
    , m_slice(std::max(m_window / slicesPerWindow, std::chrono::milliseconds(1)))
    , m_floorBytes(std::max<qint64>(1, minimumBytesPerSecond * m_window.count() / 1000))
    , m_start(start)
    , m_lastMoved(start) {}

void TransferPace::record(qint64 totalMoved, TimePoint now) {
    // An unchanged total is no movement, so repeating it does not postpone the idle verdict.
    if (totalMoved <= m_total) {
        return;
    }
    const qint64 moved = totalMoved - m_total;
    m_total = totalMoved;
    m_lastMoved = now;
    if (m_slices.empty() || now >= m_slices.back().start + m_slice) {
        m_slices.push_back({now, moved});
        forgetBefore(now);
    } else {
        m_slices.back().bytes += moved;
    }
}

TransferPace::Verdict TransferPace::check(TimePoint now) {
    if (now - m_lastMoved >= m_window) {
        return Verdict::idle;
    }
    if (now - m_start >= m_window) {
        forgetBefore(now);
        if (movedWithinWindow(now) < m_floorBytes) {
            return Verdict::tooSlow;
        }
    }
    return Verdict::moving;
}

TransferPace::TimePoint TransferPace::nextCheck(TimePoint now) const {
    const TimePoint idleAt = m_lastMoved + m_window;
    // Too slow is not judged before the first full window ends; after that, one look per slice.
    const TimePoint slowAt = std::max(m_start + m_window, now + m_slice);
    return std::min(idleAt, slowAt);
}

void TransferPace::forgetBefore(TimePoint now) {
    // A slice that ended before the window began holds nothing of it.
    while (!m_slices.empty() && m_slices.front().start + m_slice <= now - m_window) {
        m_slices.pop_front();
    }
}

qint64 TransferPace::movedWithinWindow(TimePoint now) const {
    qint64 moved = 0;
    for (const Slice &slice : m_slices) {
        if (slice.start <= now) {
            moved += slice.bytes;
        }
    }
    return moved;
}

} // namespace dropvane
