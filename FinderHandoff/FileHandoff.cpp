#include "FileHandoff.h"

#include "Notice.h"

#include <gio/gio.h>
#include <glib.h>
#include <json-glib/json-glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dropvane::finderhandoff {

namespace {

// The application's shared settings suite; the extension only ever reads it.
constexpr std::string_view sharedSuite = "K7QX2M9WRB.app.dropvane.dropvaneapp";
// The settings file holds a handful of short entries; anything far larger is
// not the application's and is not worth stalling the menu for.
constexpr std::size_t maximumSettingsSize = 1 << 20;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

bool readSmallFile(const std::string &path, std::string &contents) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    contents.clear();
    char buffer[8192];
    while (true) {
        // Never more than one byte past the limit, however large the file.
        const std::size_t wanted = std::min(sizeof buffer, maximumSettingsSize + 1 - contents.size());
        const std::size_t count = std::fread(buffer, 1, wanted, file.get());
        contents.append(buffer, count);
        if (contents.size() > maximumSettingsSize) {
            return false;
        }
        if (count < wanted) {
            return std::ferror(file.get()) == 0;
        }
    }
}

// The string stored under `key` in the typed entries the application writes:
// {"<key>": {"type": "string", "value": "..."}}.
bool storedString(JsonNode *root, std::string_view key, std::string &value) {
    if (root == nullptr || !JSON_NODE_HOLDS_OBJECT(root)) {
        return false;
    }
    JsonObject *entries = json_node_get_object(root);
    const std::string keyText(key);
    JsonNode *entry = json_object_get_member(entries, keyText.c_str());
    if (entry == nullptr || !JSON_NODE_HOLDS_OBJECT(entry)) {
        return false;
    }
    JsonObject *typed = json_node_get_object(entry);
    JsonNode *type = json_object_get_member(typed, "type");
    JsonNode *stored = json_object_get_member(typed, "value");
    if (type == nullptr || json_node_get_value_type(type) != G_TYPE_STRING || stored == nullptr ||
        json_node_get_value_type(stored) != G_TYPE_STRING) {
        return false;
    }
    if (std::string_view(json_node_get_string(type)) != "string") {
        return false;
    }
    const char *text = json_node_get_string(stored);
    if (text == nullptr || !g_utf8_validate(text, -1, nullptr)) {
        return false;
    }
    value = text;
    return true;
}

} // namespace

std::string FileHandoff::menuTitle() {
    return menuTitleFromFile(settingsFilePath());
}

std::string FileHandoff::menuTitleFromFile(const std::string &path) {
    std::string contents;
    if (!readSmallFile(path, contents)) {
        return std::string(defaultMenuTitle);
    }
    std::unique_ptr<JsonParser, ObjectUnref> parser(json_parser_new_immutable());
    GError *error = nullptr;
    if (!json_parser_load_from_data(parser.get(), contents.data(), static_cast<gssize>(contents.size()),
                                    &error)) {
        g_clear_error(&error);
        return std::string(defaultMenuTitle);
    }
    std::string title;
    // An empty label would leave a blank menu entry.
    if (!storedString(json_parser_get_root(parser.get()), settingsKey, title) || title.empty()) {
        return std::string(defaultMenuTitle);
    }
    return title;
}

std::string FileHandoff::menuLabel(std::string_view title) {
    std::string label;
    label.reserve(title.size() + 4);
    for (const char c : title) {
        if (c == '_') {
            label.push_back('_');
        }
        label.push_back(c);
    }
    return label;
}

std::string FileHandoff::settingsFilePath() {
    // Read from the environment on each call: GLib's g_get_user_config_dir()
    // caches the first answer for the life of the process.
    std::string configHome;
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] != '\0') {
        configHome = xdg;
    } else {
        const char *home = std::getenv("HOME");
        configHome = std::string(home != nullptr && home[0] != '\0' ? home : g_get_home_dir()) + "/.config";
    }
    return configHome + "/dropvane/" + std::string(sharedSuite) + ".json";
}

std::string FileHandoff::extensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    std::string extension(name.substr(dot + 1));
    // ASCII only: every allowed extension is ASCII, and the C locale's rules
    // must not depend on the file manager's locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return extension;
}

bool FileHandoff::isAllowedFile(const Item &item) {
    if (!item.isRegularFile) {
        return false;
    }
    const std::string extension = extensionOf(item.name);
    return std::find(allowedExtensions.begin(), allowedExtensions.end(), extension) !=
           allowedExtensions.end();
}

bool FileHandoff::isEnabled(const std::vector<Item> &items) {
    return std::any_of(items.begin(), items.end(), isAllowedFile);
}

GVariant *FileHandoff::activateActionParameters(const std::vector<std::string> &paths, std::size_t &skipped) {
    skipped = 0;
    GVariantBuilder files;
    g_variant_builder_init(&files, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string &path : paths) {
        // The application refuses relative paths; a D-Bus string must be UTF-8.
        if (path.empty() || path.front() != '/' ||
            !g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
            ++skipped;
            continue;
        }
        g_variant_builder_add(&files, "s", path.c_str());
    }
    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    g_variant_builder_add(&parameter, "v", g_variant_builder_end(&files));
    return g_variant_new("(s@av@a{sv})", addFilesAction, g_variant_builder_end(&parameter),
                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}

namespace {

// The parameters when at least one path can go, else none.
GVariant *parametersFor(const std::vector<std::string> &paths, std::size_t &skipped) {
    GVariant *parameters = FileHandoff::activateActionParameters(paths, skipped);
    if (skipped == paths.size()) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    return parameters;
}

// What a background hand-over tells the user once it has gone out or failed,
// as dropvane-handoff does: the file manager's own output reaches nobody.
void tellInBackground(HandOverResult result) {
    g_warning("Dropvane: %s", FileHandoff::describe(result).data());
    Notices::showInBackground(Notices::failed(result));
}

struct Skipped {
    std::size_t skipped;
    std::size_t total;
};

void backgroundCallDone(GObject *source, GAsyncResult *result, gpointer data) {
    const std::unique_ptr<Skipped> skipped(static_cast<Skipped *>(data));
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        g_clear_error(&error); // its message may name a file
        tellInBackground(HandOverResult::notReached);
        return;
    }
    g_variant_unref(reply);
    if (skipped->skipped > 0) {
        Notices::showInBackground(Notices::leftOut(skipped->skipped, skipped->total));
    }
}

} // namespace

HandOverResult FileHandoff::handOver(const std::vector<std::string> &paths, std::size_t &skipped) {
    GVariant *parameters = parametersFor(paths, skipped);
    if (parameters == nullptr) {
        return HandOverResult::nothingToHand;
    }
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        g_variant_unref(g_variant_ref_sink(parameters));
        return HandOverResult::noSessionBus;
    }
    // No NO_AUTO_START flag: when no copy runs, the bus starts one, and the
    // call waits in the bus until it has taken its name.
    GVariant *reply = g_dbus_connection_call_sync(bus, busName, objectPath, interfaceName, "ActivateAction",
                                                  parameters, G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NONE,
                                                  callTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return HandOverResult::notReached;
    }
    g_variant_unref(reply);
    return HandOverResult::handedOver;
}

void FileHandoff::handOverInBackground(const std::vector<std::string> &paths) {
    std::size_t skipped = 0;
    GVariant *parameters = parametersFor(paths, skipped);
    if (parameters == nullptr) {
        tellInBackground(HandOverResult::nothingToHand);
        return;
    }
    GError *error = nullptr;
    // The file manager's own connection, shared by everything in its process.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        g_variant_unref(g_variant_ref_sink(parameters));
        // Without a bus no notification can be shown either.
        g_warning("Dropvane: %s", describe(HandOverResult::noSessionBus).data());
        return;
    }
    g_dbus_connection_call(bus, busName, objectPath, interfaceName, "ActivateAction", parameters,
                           G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr,
                           backgroundCallDone, new Skipped{skipped, paths.size()});
    g_object_unref(bus);
}

std::string_view FileHandoff::describe(HandOverResult result) {
    switch (result) {
    case HandOverResult::handedOver:
        return "the files were handed to Dropvane";
    case HandOverResult::nothingToHand:
        return "none of the files has a path Dropvane can take";
    case HandOverResult::noSessionBus:
        return "there is no D-Bus session bus to reach Dropvane through";
    case HandOverResult::notReached:
        return "Dropvane could not be reached or started (is it installed?)";
    }
    return "Dropvane could not be reached";
}

std::string FileHandoff::fileURL(std::string_view path) {
    return "dropvaneapp://file?path=" + percentEncoded(path);
}

std::string FileHandoff::percentEncoded(std::string_view bytes) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Letters, digits and - . _ ~ ! $ ' ( ) * + , ; = : / ? @ stay; the
        // application's query parser splits only at "&" and the first "=".
        static constexpr std::string_view kept = "-._~!$'()*+,;=:/?@";
        const bool keep = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || kept.find(c) != std::string_view::npos;
        if (keep) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(hexDigits[byte >> 4]);
            encoded.push_back(hexDigits[byte & 0x0F]);
        }
    }
    return encoded;
}

} // namespace dropvane::finderhandoff
