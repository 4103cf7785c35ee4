// The Nautilus side of the extension: one context-menu item that hands the
// selected files to the application, all of them in one D-Bus call.

#include "FileHandoff.h"

#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>

// The header declares the module entry points without C linkage; GLib's own
// headers are already in, so only Nautilus's declarations are affected.
extern "C" {
#include <nautilus-extension.h>
}

#include <string>
#include <vector>

using dropvane::finderhandoff::FileHandoff;

namespace {

constexpr char itemName[] = "Dropvane::AddToDropvane";
constexpr char itemTip[] = "Send the selected files to Dropvane";
constexpr char itemIcon[] = "app.dropvane.ContextMenuIcon";
// Where a menu item keeps the selection it was built for.
constexpr char selectionKey[] = "dropvane-selection";

GType providerType = 0;
GType moduleTypes[1];

// The local path of a selected item, or empty when it has none (a remote
// file that no mount exposes): the application can only read local files.
std::string localPath(NautilusFileInfo *info) {
    GFile *location = nautilus_file_info_get_location(info);
    if (location == nullptr) {
        return {};
    }
    char *path = g_file_get_path(location);
    g_object_unref(location);
    std::string result = path != nullptr ? path : "";
    g_free(path);
    return result;
}

std::vector<FileHandoff::Item> itemsOf(GList *files) {
    std::vector<FileHandoff::Item> items;
    for (GList *node = files; node != nullptr; node = node->next) {
        auto *info = NAUTILUS_FILE_INFO(node->data);
        char *name = nautilus_file_info_get_name(info);
        // A file that cannot be handed over does not make the item usable.
        const bool regular =
            nautilus_file_info_get_file_type(info) == G_FILE_TYPE_REGULAR && !localPath(info).empty();
        items.push_back({name != nullptr ? name : "", regular});
        g_free(name);
    }
    return items;
}

void freeSelection(gpointer files) {
    nautilus_file_info_list_free(static_cast<GList *>(files));
}

void activate(NautilusMenuItem *item, gpointer) {
    auto *files = static_cast<GList *>(g_object_get_data(G_OBJECT(item), selectionKey));
    std::vector<std::string> paths;
    for (GList *node = files; node != nullptr; node = node->next) {
        std::string path = localPath(NAUTILUS_FILE_INFO(node->data));
        if (!path.empty()) {
            paths.push_back(std::move(path));
        }
    }
    // One call for the whole selection; the file manager does not wait for it.
    FileHandoff::handOverInBackground(paths);
}

GList *getFileItems(NautilusMenuProvider *, GList *files) {
    if (files == nullptr) {
        return nullptr;
    }
    const std::string label = FileHandoff::menuLabel(FileHandoff::menuTitle());
    NautilusMenuItem *item = nautilus_menu_item_new(itemName, label.c_str(), itemTip, itemIcon);
    if (!FileHandoff::isEnabled(itemsOf(files))) {
        g_object_set(item, "sensitive", FALSE, nullptr);
    }
    // The file manager may drop its selection before the item is chosen.
    g_object_set_data_full(G_OBJECT(item), selectionKey, nautilus_file_info_list_copy(files), freeSelection);
    g_signal_connect(item, "activate", G_CALLBACK(activate), nullptr);
    return g_list_append(nullptr, item);
}

GList *getBackgroundItems(NautilusMenuProvider *, NautilusFileInfo *) {
    return nullptr;
}

void menuProviderInit(gpointer iface, gpointer) {
    auto *provider = static_cast<NautilusMenuProviderInterface *>(iface);
    provider->get_file_items = getFileItems;
    provider->get_background_items = getBackgroundItems;
}

} // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule *module) {
    // The provider holds no state, so plain GObject sizes suffice.
    const GTypeInfo info = {
        .class_size = sizeof(GObjectClass),
        .base_init = nullptr,
        .base_finalize = nullptr,
        .class_init = nullptr,
        .class_finalize = nullptr,
        .class_data = nullptr,
        .instance_size = sizeof(GObject),
        .n_preallocs = 0,
        .instance_init = nullptr,
        .value_table = nullptr,
    };
    providerType = g_type_module_register_type(module, G_TYPE_OBJECT, "DropvaneMenuProvider", &info,
                                               static_cast<GTypeFlags>(0));
    const GInterfaceInfo menuProvider = {
        .interface_init = menuProviderInit,
        .interface_finalize = nullptr,
        .interface_data = nullptr,
    };
    g_type_module_add_interface(module, providerType, NAUTILUS_TYPE_MENU_PROVIDER, &menuProvider);
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType **types, int *num_types) {
    moduleTypes[0] = providerType;
    *types = moduleTypes;
    *num_types = 1;
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

} // extern "C"
