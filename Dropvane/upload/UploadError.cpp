/*
 * Turns the kind of an upload failure into the message shown to the user. Two kinds include their
 * payload and one its status code; the rest have fixed texts.
 */
#include "UploadError.h"

namespace dropvane {

// Delivery does not show in the text: a lost connection reads the same whether or not the upload
// may be stored, so callers must ask mayBeStored.
QString UploadError::description() const {
    switch (m_kind) {
    case Kind::validationFailed:
        return m_payload;
    case Kind::serverError:
        return QStringLiteral("Server error (%1)").arg(m_statusCode);
    case Kind::networkError:
        return QStringLiteral("Network error: ") + m_payload;
    case Kind::invalidFileType:
        return QStringLiteral("File type not supported");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from server");
    case Kind::unauthorized:
        return QStringLiteral("Session expired - please sign in again");
    case Kind::noInternet:
        return QStringLiteral("No internet connection");
    case Kind::timeout:
        return QStringLiteral("Upload timed out - try again");
    case Kind::fileTooLarge:
        return QStringLiteral("File too large (max 100MB)");
    case Kind::fileReadError:
        return QStringLiteral("Could not read file");
    case Kind::fileChanged:
        return QStringLiteral("The file changed while it was being sent.");
    case Kind::fileReplaced:
        return QStringLiteral("The file changed after it was added.");
    case Kind::stopped:
        return QStringLiteral("Stopped");
    }
    // Each Kind returns above; a new one needs its own case, since reaching this point is
    // undefined behaviour.
    Q_UNREACHABLE();
}

} // namespace dropvane
