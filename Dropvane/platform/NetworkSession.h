#pragma once

class QNetworkAccessManager;

namespace dropvane {

// The one QNetworkAccessManager of the process, shared by every request to the
// service so that connections are reused.
QNetworkAccessManager &sharedNetworkAccessManager();

} // namespace dropvane
