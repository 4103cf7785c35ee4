/*
 * Turns upload outcomes into single spoken sentences. sent(), failed() and settled() store what
 * happened and call schedule(), which starts one timer unless it is already running. When it
 * fires, flush() words the stored outcomes through sentence(), empties them and hands the text to
 * m_speak.
 */
#include "queue/Announcer.h"

#include <algorithm>

namespace dropvane {

namespace {
QString documents(qsizetype count) {
    return count == 1 ? QStringLiteral("1 document") : QString::number(count) + QStringLiteral(" documents");
}
} // namespace

QString queueSummary(int completed, int total, int failed) {
    QString text = QStringLiteral("%1 of %2 sent").arg(completed).arg(total);
    if (failed > 0) {
        text += QStringLiteral(", %1 failed").arg(failed);
    }
    return text;
}

Announcer::Announcer(Clock &clock, std::function<void(const QString &)> speak)
    : m_clock(clock)
    , m_speak(std::move(speak)) {}

Announcer::~Announcer() {
    // The timer's callback captures `this`, so it must not outlive the object.
    m_pending.cancel();
}

void Announcer::sent(const QString &fileName) {
    m_sent.append(fileName);
    schedule();
}

void Announcer::failed(const QString &fileName, const QString &failure) {
    m_failed.append({fileName, failure});
    schedule();
}

void Announcer::settled(const QString &summary) {
    // A later summary replaces one still waiting, so only the newest is spoken.
    m_summary = summary;
    schedule();
}

void Announcer::drop() {
    m_pending.cancel();
    m_sent.clear();
    m_failed.clear();
    m_summary.clear();
}

QString Announcer::sentence(const QStringList &sent, const QList<std::pair<QString, QString>> &failed,
                            const QString &summary) {
    QStringList parts;
    if (sent.size() == 1) {
        parts.append(sent.first() + QStringLiteral(" sent"));
    } else if (sent.size() > 1) {
        parts.append(documents(sent.size()) + QStringLiteral(" sent"));
    }
    if (failed.size() == 1) {
        const auto &[name, failure] = failed.first();
        parts.append(name + QStringLiteral(" failed") +
                     (failure.isEmpty() ? QString() : QStringLiteral(": ") + failure));
    } else if (failed.size() > 1) {
        parts.append(documents(failed.size()) + QStringLiteral(" failed"));
    }
    // Three sent, a.pdf failed with "too big" and a summary S give "3 documents sent, a.pdf
    // failed: too big. S".
    QString text = parts.join(QStringLiteral(", "));
    if (!summary.isEmpty()) {
        text += (text.isEmpty() ? QString() : QStringLiteral(". ")) + summary;
    }
    return text;
}

void Announcer::schedule() {
    if (m_pending.isActive()) {
        return; // joins what is gathered
    }
    const Milliseconds now = m_clock.now();
    Milliseconds at = now + gathering;
    if (m_lastSpoken) {
        // The later of the two limits wins: last spoken at 5000 ms and an outcome at 5200 give
        // max(5500, 6000), a wait of 800 ms.
        at = std::max(at, *m_lastSpoken + spacing);
    }
    m_pending = m_clock.singleShot(at - now, [this] { flush(); });
}

void Announcer::flush() {
    const QString text = sentence(m_sent, m_failed, m_summary);
    // Emptied before m_speak runs, so an outcome reported from inside it starts a new batch and is
    // not wiped.
    m_sent.clear();
    m_failed.clear();
    m_summary.clear();
    if (text.isEmpty()) {
        // Nothing was said, so m_lastSpoken stays and the next announcement is not held back.
        return;
    }
    m_lastSpoken = m_clock.now();
    m_speak(text);
}

} // namespace dropvane
