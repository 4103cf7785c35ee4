#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace dropvane {

// The dropper's summary line: "6 of 10 sent, 4 failed".
QString queueSummary(int completed, int total, int failed);

// What a screen reader is told of uploads that end while the user looks at
// the dropper: politely, at most once a second, several outcomes that end
// close together summed up in one sentence ("3 documents sent"), a lone
// failure with its reason, and the queue's summary once nothing is left to
// send. Outcomes are gathered for a moment before the first word, so results
// that arrive together are never spoken one by one.
class Announcer {
public:
    // Outcomes arriving within this time of the first are spoken together.
    static constexpr Milliseconds gathering{300};
    // The least time between two announcements.
    static constexpr Milliseconds spacing{1'000};

    Announcer(Clock &clock, std::function<void(const QString &)> speak);
    ~Announcer();
    Announcer(const Announcer &) = delete;
    Announcer &operator=(const Announcer &) = delete;

    // `fileName` was stored, or failed with `failure` (empty when nothing
    // more is known).
    void sent(const QString &fileName);
    void failed(const QString &fileName, const QString &failure);
    // Nothing waits or sends any more; `summary` is the dropper's line.
    void settled(const QString &summary);
    // Says nothing of what is gathered (the dropper closed, the list was cleared).
    void drop();

    // The sentence for these outcomes; empty when there are none.
    static QString sentence(const QStringList &sent, const QList<std::pair<QString, QString>> &failed,
                            const QString &summary);

private:
    void schedule();
    void flush();

    Clock &m_clock;
    std::function<void(const QString &)> m_speak;
    TimerHandle m_pending;
    std::optional<Milliseconds> m_lastSpoken;
    QStringList m_sent;
    QList<std::pair<QString, QString>> m_failed;
    QString m_summary;
};

} // namespace dropvane
