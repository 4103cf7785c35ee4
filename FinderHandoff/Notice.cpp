/*
 * Turns the outcome of a click into a Notice, a summary line with a body, and sends it to the
 * notification server over the session bus. refused(), failed() and leftOut() build text alone; a
 * caller passes their result to show() or showInBackground(). Both pack the same arguments through
 * notifyParameters(), but show() blocks until the answer or the timeout, while showInBackground()
 * leaves the answer to notifyDone(), which discards it.
 */
#include "Notice.h"

#include <gio/gio.h>

namespace dropvane::finderhandoff {

namespace {

// Written out by hand, so a change to FileHandoff::allowedExtensions does not reach this text by
// itself.
constexpr char supportedFiles[] =
    "Supported files: PDF, JPG, PNG, HEIC (iPhone photos), TIFF, Word, RTF and text.";
// Long enough for a busy notification server, short enough that a file
// manager's click never seems to hang on it.
constexpr int notifyTimeoutMs = 5'000;

std::string quoted(const std::string &name) {
    // Names are shown as text; one that is not UTF-8 is shown with GLib's
    // replacement characters rather than dropped.
    char *valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
    std::string text = std::string("\u201c") + valid + "\u201d";
    g_free(valid);
    return text;
}

// 1 gives " and 1 other file" and 2 gives " and 2 other files"; the leading space lets refused()
// append the result straight after the quoted name.
std::string others(std::size_t count) {
    if (count == 0) {
        return {};
    }
    return " and " + std::to_string(count) + (count == 1 ? " other file" : " other files");
}

} // namespace

Notice Notices::refused(const std::vector<FileHandoff::Item> &items) {
    if (items.empty()) {
        return {"Dropvane can't send these files: none was given", supportedFiles};
    }
    const FileHandoff::Item &first = items.front();
    // The empty case has returned above, so the subtraction cannot wrap. Three items starting with
    // x.csv leave 2 here, which selects the plural reason.
    const std::size_t rest = items.size() - 1;
    // A folder whose name looks like a document is still a folder.
    const bool folder = first.isFolder;
    // A mixed selection is explained by its first item alone.
    std::string reason;
    if (folder) {
        reason = rest == 0 ? "a folder, not a file Dropvane reads" : "not files Dropvane reads";
    } else {
        reason = rest == 0 ? "not a file type Dropvane reads" : "not file types Dropvane reads";
    }
    return {"Dropvane can't send " + quoted(first.name) + others(rest) + ": " + reason, supportedFiles};
}

Notice Notices::failed(HandOverResult result) {
    std::string reason(FileHandoff::describe(result));
    // Indexing needs at least one character. The ASCII conversion leaves the bytes of a multi-byte
    // first character as they are.
    if (!reason.empty()) {
        reason[0] = static_cast<char>(g_ascii_toupper(reason[0]));
    }
    return {"Dropvane can't send the files", reason + "."};
}

Notice Notices::leftOut(std::size_t skipped, std::size_t total) {
    return {"Dropvane left out " + std::to_string(skipped) + " of " + std::to_string(total) +
                (total == 1 ? " file" : " files"),
            "Their names are not valid UTF-8, which Dropvane cannot take; the others were sent."};
}

namespace {

// The parameters of Notify for `notice`; floating.
GVariant *notifyParameters(const Notice &notice) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("app.dropvane.DropvaneApp"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    // The builder is consumed here, and the D-Bus call takes over the tuple's floating reference,
    // so neither is freed by hand. To Notify, 0 means that no earlier notification is replaced,
    // and -1 leaves the expiry to the server.
    return g_variant_new("(susss@asa{sv}i)", "Dropvane", 0U, "app.dropvane.DropvaneApp",
                         notice.summary.c_str(), notice.body.c_str(), g_variant_new_strv(nullptr, 0), &hints,
                         -1);
}

void notifyDone(GObject *source, GAsyncResult *result, gpointer) {
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    g_clear_error(&error);
}

} // namespace

bool Notices::show(const Notice &notice) {
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", notifyParameters(notice), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, notifyTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

void Notices::showInBackground(const Notice &notice) {
    GError *error = nullptr;
    // The process's shared connection, which GLib keeps open.
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return;
    }
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify", notifyParameters(notice),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notifyTimeoutMs, nullptr,
                           notifyDone, nullptr);
    // The pending call holds its own reference to the connection, so this one can go before the
    // reply arrives.
    g_object_unref(bus);
}

} // namespace dropvane::finderhandoff
