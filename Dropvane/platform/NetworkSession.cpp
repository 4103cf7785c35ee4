/*
 * Creates the shared manager on first use and never deletes it, so its destructor does not run at
 * exit.
 */
#include "NetworkSession.h"

#include <QNetworkAccessManager>

namespace dropvane {

QNetworkAccessManager &sharedNetworkAccessManager() {
    static QNetworkAccessManager *network = new QNetworkAccessManager();
    return *network;
}

} // namespace dropvane
