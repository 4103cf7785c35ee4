#include "FileHandoff.h"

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
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
        contents.append(buffer, count);
        if (contents.size() > maximumSettingsSize) {
            return false;
        }
        if (count < sizeof buffer) {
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

int FileHandoff::handOver(const std::vector<std::string> &paths) {
    int failures = 0;
    for (const std::string &path : paths) {
        const std::string url = fileURL(path);
        GError *error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            ++failures;
            g_clear_error(&error); // its message may name the file
        }
    }
    return failures;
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
