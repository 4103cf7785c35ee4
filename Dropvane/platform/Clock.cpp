/*
 * Schedules callbacks in real or virtual time and builds a coroutine sleep on top of them.
 * SystemClock uses one QTimer per callback, while ManualClock keeps a list that advance works
 * through. A TimerHandle shares one flag with its timer, and that flag becomes true on cancelling
 * as well as on firing. Sleep relies on callbacks being destroyed when they are dropped: that is
 * how a waiting coroutine learns that its time will not come.
 */
#include "Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <coroutine>

namespace dropvane {

void TimerHandle::cancel() {
    if (m_cancelled) {
        *m_cancelled = true;
    }
}

bool TimerHandle::isActive() const {
    // A default-made handle has no flag and counts as inactive.
    return m_cancelled && !*m_cancelled;
}

Clock::~Clock() = default;

namespace {

// Resumes the awaiting coroutine from the clock's callback. If the callback is
// destroyed without running (the clock dropped it), the coroutine is resumed with
// a cancellation instead of leaking its frame.
struct SleepAwaiter {
    Clock &clock;
    Milliseconds delay;
    std::shared_ptr<bool> fired = std::make_shared<bool>(false);

    struct Resumer {
        std::coroutine_handle<> handle;
        std::shared_ptr<bool> fired;
        bool done = false;
        // Runs when the last copy of the callback goes. A coroutine that was not resumed continues
        // here, with fired still false, and await_resume throws inside it.
        ~Resumer() {
            if (!done && handle) {
                *fired = false;
                auto h = std::exchange(handle, nullptr);
                h.resume();
            }
        }
        void operator()() {
            // Set before resuming, so that the destructor does not resume the same coroutine a
            // second time.
            done = true;
            *fired = true;
            std::exchange(handle, nullptr).resume();
        }
    };

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // std::function may copy its callable. The copies share one Resumer, so its destructor
        // acts once, not once per copy.
        auto resumer = std::make_shared<Resumer>();
        resumer->handle = h;
        resumer->fired = fired;
        clock.singleShot(delay, [resumer] { (*resumer)(); });
    }
    void await_resume() const {
        if (!*fired) {
            throw CancellationError();
        }
    }
};

} // namespace

QCoro::Task<void> Clock::sleep(Milliseconds delay) {
    SleepAwaiter awaiter{*this, delay};
    co_await awaiter;
}

Milliseconds SystemClock::now() const {
    // The origin is set by the first call, which returns about 0 ms.
    static QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return Milliseconds(origin.elapsed());
}

TimerHandle SystemClock::singleShot(Milliseconds delay, std::function<void()> callback) {
    auto cancelled = std::make_shared<bool>(false);
    // Owned by the application, so a timer still pending at exit goes with it.
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cancelled, callback = std::move(callback)] {
        timer->deleteLater();
        if (!*cancelled) {
            *cancelled = true;
            callback();
        }
    });
    timer->start(delay);
    return TimerHandle(cancelled);
}

SystemClock &SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(QObject *parent)
    : QObject(parent) {}

ManualClock::~ManualClock() {
    // Dropping the callbacks resumes their sleepers with a cancellation; they must
    // not find a half-destroyed list if they schedule again.
    auto entries = std::move(m_entries);
    m_entries.clear();
    entries.clear();
}

TimerHandle ManualClock::singleShot(Milliseconds delay, std::function<void()> callback) {
    auto cancelled = std::make_shared<bool>(false);
    // A negative delay counts as 0, and the order number keeps timers with the same due time in
    // the order they were scheduled.
    m_entries.push_back(
        Entry{m_now + std::max(delay, Milliseconds(0)), m_nextOrder++, cancelled, std::move(callback)});
    Q_EMIT timerScheduled();
    return TimerHandle(cancelled);
}

void ManualClock::advance(Milliseconds by) {
    const Milliseconds target = m_now + by;
    // The list is searched afresh after each callback, which may add or cancel timers. From 0,
    // advance(20) fires a timer due at 10; if that schedules one 5 ms later, it fires too, at 15.
    for (;;) {
        std::erase_if(m_entries, [](const Entry &e) { return *e.cancelled; });
        auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next == m_entries.end() || next->due > target) {
            break;
        }
        // Taken out of the list before it runs, as the callback may append to the vector and move
        // its entries.
        Entry entry = std::move(*next);
        m_entries.erase(next);
        m_now = entry.due;
        *entry.cancelled = true;
        entry.callback();
    }
    m_now = target;
}

int ManualClock::pendingCount() const {
    // Cancelled entries stay in the list until the next advance, so they are left out here.
    return int(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return !*e.cancelled; }));
}

Milliseconds ManualClock::nextDelay() const {
    Milliseconds best(-1);
    for (const Entry &e : m_entries) {
        if (!*e.cancelled && (best.count() < 0 || e.due - m_now < best)) {
            best = e.due - m_now;
        }
    }
    return best;
}

} // namespace dropvane
