#include "ServiceLinks.h"

#include "platform/Workspace.h"
#include "service/AppConfig.h"

#include <QDesktopServices>

namespace dropvane {

namespace {

Workspace *g_workspace = nullptr;

void open(const QUrl &url) {
    // The views sit below the application's wiring; without a workspace set
    // they hand the link to the desktop themselves.
    if (g_workspace) {
        g_workspace->open(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

std::optional<QString> optionalString(const QVariant &value) {
    if (!value.isValid() || value.isNull() || value.toString().isEmpty()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

void ServiceLinks::setWorkspace(Workspace *workspace) {
    g_workspace = workspace;
}

void ServiceLinks::openDashboard(const QVariant &email) {
    open(AppConfig::dashboardURL(optionalString(email)));
}

void ServiceLinks::openInbox(const QVariant &spaceId, const QVariant &email) {
    open(AppConfig::inboxURL(optionalString(spaceId), optionalString(email)));
}

void ServiceLinks::openNativeApps() {
    open(AppConfig::nativeAppsURL());
}

} // namespace dropvane
