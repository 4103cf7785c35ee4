#pragma once

// What the user reads when a click on "Add to Dropvane" hands nothing over.
// The static menus (Dolphin, Nemo, Thunar) run dropvane-handoff without a
// terminal and the modules run inside the file manager, so standard error
// reaches nobody: both say it through the desktop's notification server.

#include "FileHandoff.h"

#include <string>
#include <vector>

namespace dropvane::finderhandoff {

struct Notice {
    std::string summary;
    std::string body;
};

class Notices {
public:
    // Why none of `items` can be sent, naming the first:
    // "Dropvane can't send “x.csv”: not a file type Dropvane reads".
    static Notice refused(const std::vector<FileHandoff::Item> &items);
    // The hand-over failed (`result` is not handedOver).
    static Notice failed(HandOverResult result);
    // `skipped` of `total` paths could not be carried (not UTF-8).
    static Notice leftOut(std::size_t skipped, std::size_t total);

    // Shows `notice` through org.freedesktop.Notifications on the session
    // bus; false when there is no bus or no server answered.
    static bool show(const Notice &notice);
    // The same without waiting for the server, for the modules: the file
    // manager's window must never stall on it. Nothing is reported back.
    static void showInBackground(const Notice &notice);
};

} // namespace dropvane::finderhandoff
