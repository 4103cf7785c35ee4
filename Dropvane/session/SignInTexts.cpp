/*
 * Builds the wording of the sign-in confirmation and bounds the length of callback errors, keeping
 * no state between calls.
 */
#include "SignInTexts.h"

namespace dropvane {

ConfirmationTexts SignInTexts::question(const QString &name, const QString &email) {
    // With an empty name the email stands alone, without parentheses.
    const QString account = name.isEmpty() ? email : name + QStringLiteral(" (") + email + QLatin1Char(')');
    return ConfirmationTexts{
        QStringLiteral("Sign In to Dropvane"),
        QStringLiteral("Sign in to Dropvane as %1?").arg(account),
        QStringLiteral("The browser returned a sign-in for this account. The documents you drop afterwards "
                       "go to it. Choose Sign In only if this is the account you just signed in with."),
        {},
        QStringLiteral("Sign In"),
        QStringLiteral("Cancel"),
    };
}

QString SignInTexts::shownError(const QString &error) {
    if (error.size() <= maxErrorLength) {
        return error;
    }
    qsizetype cut = maxErrorLength;
    // Sizes count UTF-16 units: a high surrogate at index 199 would lose its low half at 200, so
    // only 199 units are kept.
    if (error.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return error.left(cut);
}

} // namespace dropvane
