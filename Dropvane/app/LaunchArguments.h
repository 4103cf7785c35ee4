#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dropvane {

// The command line, taken out of the process's own argument strings before
// anything else runs. A sign-in callback's URL carries a token, and the
// strings main() receives are what /proc/PID/cmdline shows to every process
// of the user for as long as this one runs; the application works on copies.
class LaunchArguments {
public:
    // Asks the bus to deliver this copy's request, without URL arguments.
    static constexpr std::string_view serviceFlag = "--gapplication-service";

    // Copies argv, then overwrites in place every argument after the
    // program's name that `isHidden` says so.
    LaunchArguments(int argc, char **argv);
    LaunchArguments(const LaunchArguments &) = delete;
    LaunchArguments &operator=(const LaunchArguments &) = delete;
    ~LaunchArguments();

    // Whether an argument is blanked in the process's command line: all but
    // the service flag, which tells a bus-started copy apart in a process list.
    static bool isHidden(std::string_view argument);

    // The copies, for QApplication, which takes its own options out of them.
    int &count() { return m_count; }
    char **values() { return m_pointers.data(); }
    bool contains(std::string_view argument) const;

    // Overwrites the copies as well, once what they said has been read.
    void forget();

private:
    std::vector<std::string> m_copies;
    std::vector<char *> m_pointers; // into m_copies, ending in nullptr
    int m_count = 0;
};

} // namespace dropvane
