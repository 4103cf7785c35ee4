#pragma once

// What every file-manager integration does, free of file-manager types so that
// it can be checked on its own and shared by the Nautilus and Caja modules and
// the dropvane-handoff command. File managers are GTK processes: this code uses
// only the C++ standard library, GLib, GIO and json-glib, never Qt.

#include <glib.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dropvane::finderhandoff {

// How a hand-over ended; each carries the text a user reads.
enum class HandOverResult {
    handedOver,
    nothingToHand, // no item had a path the application can take
    noSessionBus,
    notReached, // neither running nor startable through D-Bus, or it did not answer
};

// Which selections may be sent, under which title, and how they are handed to
// the application: the whole selection, in order, in one D-Bus call
// (org.freedesktop.Application.ActivateAction "add-files" with the paths)
// to the running copy, which the bus starts first when none runs. Web pages
// can open the application's URLs, but not call the session bus, so this
// channel is the file manager's alone.
class FileHandoff {
public:
    static constexpr char busName[] = "app.dropvane.DropvaneApp";
    static constexpr char objectPath[] = "/app/dropvane/DropvaneApp";
    static constexpr char interfaceName[] = "org.freedesktop.Application";
    static constexpr char addFilesAction[] = "add-files";
    // Long enough for the bus to start the application and for it to queue a
    // large selection.
    static constexpr int callTimeoutMs = 30'000;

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
        bool isFolder = false;
    };

    // The menu title the application last published, read anew on every call
    // because the application changes it while the file manager keeps running.
    static std::string menuTitle();
    // The title stored in the settings file at `path`, or the default one.
    static std::string menuTitleFromFile(const std::string &path);
    // The title as a GTK menu label: GTK reads "_" as the mark of the access
    // key (Nautilus drops it, Caja underlines the next letter), so each one is
    // doubled to show as itself, as in "anna__maier@example.org".
    static std::string menuLabel(std::string_view title);
    // "$XDG_CONFIG_HOME/dropvane/<shared suite>.json"
    static std::string settingsFilePath();

    // The lower-cased text after the last "." of `name`; empty without a dot.
    static std::string extensionOf(std::string_view name);
    static bool isAllowedFile(const Item &item);
    // True when at least one item is a regular file of an allowed type.
    static bool isEnabled(const std::vector<Item> &items);

    // The parameters of ActivateAction, "(sava{sv})": the action, one string
    // array of the paths in order, no platform data. Paths a D-Bus string
    // cannot carry (not UTF-8) or that are not absolute are left out and
    // counted in `skipped`. The result is floating.
    static GVariant *activateActionParameters(const std::vector<std::string> &paths, std::size_t &skipped);

    // Hands the paths over in one call and waits for the answer (the
    // command). `skipped` as above.
    static HandOverResult handOver(const std::vector<std::string> &paths, std::size_t &skipped);
    // The same without waiting, for the modules inside the file manager's
    // process. What dropvane-handoff tells in a notification, this tells too
    // (and logs through g_warning): nothing could be handed over, Dropvane
    // could not be reached, some paths were left out.
    static void handOverInBackground(const std::vector<std::string> &paths);
    static std::string_view describe(HandOverResult result);

    // "dropvaneapp://file?path=" + the path's bytes percent-encoded: the URL
    // form of one file, which the application still takes from elsewhere.
    static std::string fileURL(std::string_view path);
    // Every byte outside A-Z a-z 0-9 - . _ ~ ! $ ' ( ) * + , ; = : / ? @ as
    // "%XX" with upper-case hex.
    static std::string percentEncoded(std::string_view bytes);
};

} // namespace dropvane::finderhandoff
