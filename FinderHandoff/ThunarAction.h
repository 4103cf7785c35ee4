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
    static constexpr std::string_view command = "dropvane-handoff %F";

    enum class Result { added, alreadyPresent, removed, absent, malformed, failed };
    struct Outcome {
        Result result = Result::failed;
        std::string message; // one line for the user
    };

    // "$XDG_CONFIG_HOME/Thunar/uca.xml", where Thunar keeps the user's actions.
    static std::string userFilePath();
    // "<dir>/Thunar/uca.xml" for each of $XDG_CONFIG_DIRS: Thunar starts from
    // the first of these while the user has no file of their own.
    static std::vector<std::string> systemFilePaths();

    // Adds our action to `userFile` unless it is already there. A user file that
    // is not Thunar's XML is left exactly as it is. Without a user file, the
    // first readable `systemFiles` entry is the starting point, so the actions
    // the user saw until now stay.
    static Outcome install(const std::string &userFile, const std::vector<std::string> &systemFiles);

    // Takes our action out of `userFile`, keeping every other one; nothing of
    // Dropvane stays in Thunar's menu once Dropvane is gone. A file that is
    // not Thunar's XML is left exactly as it is.
    static Outcome remove(const std::string &userFile);

    // Thunar's name patterns for the accepted types, each in both cases so that
    // "SCAN.PDF" qualifies whether or not Thunar folds case when it matches.
    static std::string patterns();
};

} // namespace dropvane::finderhandoff
