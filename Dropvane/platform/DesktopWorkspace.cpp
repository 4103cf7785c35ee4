/*
 * Hands links to the desktop's URL handler through Qt, from one lazily built instance.
 */
#include "Workspace.h"

#include <QDesktopServices>

namespace dropvane {

bool DesktopWorkspace::open(const QUrl &url) {
    return QDesktopServices::openUrl(url);
}

DesktopWorkspace &DesktopWorkspace::shared() {
    static DesktopWorkspace workspace;
    return workspace;
}

} // namespace dropvane
