/*
 * Builds the dock's pane texts and looks up the current account and selected space in lists handed
 * over from QML, keeping no state, so each result depends on the arguments alone.
 */
#include "PaneTexts.h"

#include "queue/Announcer.h"

#include <QVariantMap>

namespace dropvane {

QString PaneTexts::progress(int completed, int total, int failed) {
    return queueSummary(completed, total, failed);
}

QString PaneTexts::signOut(const QVariant &email) {
    // Undefined, null and empty text all end as an empty address, which gives "Sign out of this
    // account".
    const QString address = email.isValid() && !email.isNull() ? email.toString() : QString();
    return QStringLiteral("Sign out of ") + (address.isEmpty() ? QStringLiteral("this account") : address);
}

QString PaneTexts::accountsTitle(int accountCount) {
    return accountCount < 2 ? QStringLiteral("Signed in as") : QStringLiteral("Accounts");
}

QString PaneTexts::filesGoTo(const QVariant &label) {
    if (!label.isValid() || label.isNull()) {
        return {};
    }
    return QStringLiteral("Files go to ") + label.toString();
}

QVariant PaneTexts::currentEmail(const QVariantList &accounts, const QVariant &currentId) {
    if (!currentId.isValid() || currentId.isNull()) {
        return {};
    }
    for (const QVariant &account : accounts) {
        const QVariantMap map = account.toMap();
        // Ids are compared as integers, so 7 and the text "7" match; the first match wins.
        if (map.value(QStringLiteral("id")).toLongLong() == currentId.toLongLong()) {
            return map.value(QStringLiteral("email"));
        }
    }
    return {};
}

QVariant PaneTexts::selectedSpace(const QVariantList &spaces, const QVariant &selectedId) {
    if (!selectedId.isValid() || selectedId.isNull()) {
        return {};
    }
    for (const QVariant &space : spaces) {
        // Here ids are compared as text, and the whole entry is returned, not just its id.
        if (space.toMap().value(QStringLiteral("id")).toString() == selectedId.toString()) {
            return space;
        }
    }
    return {};
}

} // namespace dropvane
