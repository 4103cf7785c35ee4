#pragma once

// Thunar keeps its custom actions per user in one XML file (uca.xml) and
// offers no folder for packages to drop theirs into, so "Add to Dropvane" is
// added to that file on the user's request, beside whatever is there.

#include <string>
#include <string_view>
#include <vector>

namespace dropvane::finderhandoff {

class ThunarAction {
public:
    // Marks our action, so that a second run finds it.
    static constexpr std::string_view uniqueId = "app.dropvane.DropvaneApp.handoff";

    enum class Result { added, updated, alreadyPresent, removed, absent, malformed, failed };
    struct Outcome {
        Result result = Result::failed;
        std::string message; // one line for the user
    };

    // "$XDG_CONFIG_HOME/Thunar/uca.xml", where Thunar keeps the user's actions.
    static std::string userFilePath();
    // "<dir>/Thunar/uca.xml" for each of $XDG_CONFIG_DIRS: Thunar starts from
    // the first of these while the user has no file of their own.
    static std::vector<std::string> systemFilePaths();

    // The action's command line: the helper at the absolute `helperPath` with
    // the selected files. Thunar runs it through /bin/sh with its own PATH,
    // which need not lead to the helper (a build tree, a prefix of one's own).
    static std::string commandFor(std::string_view helperPath);

    // Adds our action, running `command`, to `userFile` unless it is already
    // there; one that runs another command (an older, bare one, or another
    // build's) is made to run this one. A user file that is not Thunar's XML
    // is left exactly as it is. Without a user file, the first readable
    // `systemFiles` entry is the starting point, so the actions the user saw
    // until now stay.
    static Outcome install(const std::string &userFile, const std::vector<std::string> &systemFiles,
                           std::string_view command);

    // Takes our action out of `userFile`, keeping every other one; nothing of
    // Dropvane stays in Thunar's menu once Dropvane is gone. A file that is
    // not Thunar's XML is left exactly as it is.
    static Outcome remove(const std::string &userFile);

    // Thunar's name patterns for the accepted types, each in both cases so that
    // "SCAN.PDF" qualifies whether or not Thunar folds case when it matches.
    static std::string patterns();
};

} // namespace dropvane::finderhandoff
