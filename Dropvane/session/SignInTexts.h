#pragma once

#include "platform/Confirmation.h"

#include <QString>

namespace dropvane {

// The words of a browser sign-in that the application shows itself.
struct SignInTexts {
    // Longest sign-in error shown; the text comes from whatever sent the callback.
    static constexpr qsizetype maxErrorLength = 200;

    // The question asked before a new sign-in is kept: it names the account
    // the token belongs to, since any web page can deliver a token.
    static ConfirmationTexts question(const QString &name, const QString &email);
    // An error sent with a callback as it is shown: cut at `maxErrorLength`
    // characters, never in the middle of a character outside the BMP.
    static QString shownError(const QString &error);
};

} // namespace dropvane
