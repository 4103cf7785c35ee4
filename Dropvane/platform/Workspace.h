/*
 * Callers open URLs through one interface, backed either by the desktop or by a list that records
 * them.
 */
#pragma once

#include <QList>
#include <QUrl>

namespace dropvane {

// Opens URLs in the user's browser.
class Workspace {
public:
    virtual ~Workspace();
    virtual bool open(const QUrl &url) = 0;
};

class DesktopWorkspace final : public Workspace {
public:
    bool open(const QUrl &url) override; // QDesktopServices::openUrl
    static DesktopWorkspace &shared();
};

class RecordingWorkspace final : public Workspace {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    // Holds URLs in call order, repeats and invalid ones included.
    QList<QUrl> opened;
};

} // namespace dropvane
