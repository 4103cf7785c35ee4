#pragma once

namespace dropvane {

// Checks for new versions of the application.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;
    // Begins the checks it makes on its own.
    virtual void start() = 0;
    // Checks at once because the user asked; shows the result.
    virtual void checkForUpdates() = 0;
};

} // namespace dropvane
