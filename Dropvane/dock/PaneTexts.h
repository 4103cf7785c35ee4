#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

// The texts of the dock's panes that are built from state.
class PaneTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // "2 of 3 sent", with ", 1 failed" only when something failed.
    Q_INVOKABLE static QString progress(int completed, int total, int failed);
    // "Sign out of " and the e-mail, or "this account" without one.
    Q_INVOKABLE static QString signOut(const QVariant &email);
    // The account list's title: "Signed in as" for fewer than two accounts.
    Q_INVOKABLE static QString accountsTitle(int accountCount);
    // The account strip's tooltip: "Files go to " and the label, or nothing.
    Q_INVOKABLE static QString filesGoTo(const QVariant &label);
    // The e-mail of the account with `currentId`, or none.
    Q_INVOKABLE static QVariant currentEmail(const QVariantList &accounts, const QVariant &currentId);
    // The space of `spaces` whose id is `selectedId`, or none.
    Q_INVOKABLE static QVariant selectedSpace(const QVariantList &spaces, const QVariant &selectedId);
};

} // namespace dropvane
