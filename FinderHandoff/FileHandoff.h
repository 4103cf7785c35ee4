#pragma once

// What every file-manager integration does, free of file-manager types so that
// it can be checked on its own and shared by the Nautilus and Caja modules and
// the dropvane-handoff command. File managers are GTK processes: this code uses
// only the C++ standard library, GLib, GIO and json-glib, never Qt.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dropvane::finderhandoff {

// Which selections may be sent, under which title, and how they are handed to
// the application: one "dropvaneapp://file?path=…" URL per item.
class FileHandoff {
public:
    static constexpr std::string_view productName = "Dropvane";
    // The extension's own copy: it shares no code with the application.
    static constexpr std::array<std::string_view, 11> allowedExtensions = {
        "pdf", "jpg", "jpeg", "png", "heic", "tiff", "tif", "txt", "doc", "docx", "rtf"};
    static constexpr std::string_view defaultMenuTitle = "Add to Dropvane";
    static constexpr std::string_view settingsKey = "finderMenuTitle";

    // What the menu needs to know about one selected item.
    struct Item {
        std::string name; // the file's name, without its folder
        bool isRegularFile = false;
    };

    // The menu title the application last published, read anew on every call
    // because the application changes it while the file manager keeps running.
    static std::string menuTitle();
    // The title stored in the settings file at `path`, or the default one.
    static std::string menuTitleFromFile(const std::string &path);
    // "$XDG_CONFIG_HOME/dropvane/<shared suite>.json"
    static std::string settingsFilePath();

    // The lower-cased text after the last "." of `name`; empty without a dot.
    static std::string extensionOf(std::string_view name);
    static bool isAllowedFile(const Item &item);
    // True when at least one item is a regular file of an allowed type.
    static bool isEnabled(const std::vector<Item> &items);

    // Opens the hand-off URL of each path, in order, with the desktop's handler
    // of the scheme (the application, which starts if needed). Returns how many
    // could not be opened; the others are handed over all the same.
    static int handOver(const std::vector<std::string> &paths);

    // "dropvaneapp://file?path=" + the path's bytes percent-encoded.
    static std::string fileURL(std::string_view path);
    // Every byte outside A-Z a-z 0-9 - . _ ~ ! $ ' ( ) * + , ; = : / ? @ as
    // "%XX" with upper-case hex.
    static std::string percentEncoded(std::string_view bytes);
};

} // namespace dropvane::finderhandoff
