/*
 * Turns exceptions into readable text, preferring an Error's own description over what().
 */
#include "Error.h"

namespace dropvane {

const char *Error::what() const noexcept {
    // Kept in a member so the returned pointer outlives this call.
    if (m_what.isEmpty()) {
        m_what = description().toUtf8();
    }
    return m_what.constData();
}

QString describe(const std::exception &error) {
    if (const auto *known = dynamic_cast<const Error *>(&error)) {
        return known->description();
    }
    return QString::fromUtf8(error.what());
}

} // namespace dropvane
