// offers FILE…: whether "Add to Dropvane" belongs on this selection, for the
// file managers whose menus can ask a program (Nemo's exec condition). Nemo's
// own conditions match names only, so a folder called "Album.pdf" would pass
// them; this applies the Nautilus module's rule to the real files. Exit 0:
// offer the item; 1: leave it out. Quiet and quick: it runs on every
// selection that matches by name.

#include "FileHandoff.h"

#include <gio/gio.h>

#include <vector>

using dropvane::finderhandoff::FileHandoff;

int main(int argc, char **argv) {
    // Without paths there is nothing to judge by: keep the name rule alone.
    if (argc < 2) {
        return 0;
    }
    std::vector<FileHandoff::Item> items;
    items.reserve(static_cast<std::size_t>(argc - 1));
    for (int i = 1; i < argc; ++i) {
        GFile *file = g_file_new_for_commandline_arg(argv[i]);
        char *path = g_file_get_path(file);
        char *name = g_file_get_basename(file);
        const bool regular = path != nullptr && g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE,
                                                                       nullptr) == G_FILE_TYPE_REGULAR;
        items.push_back({name != nullptr ? name : "", regular});
        g_free(name);
        g_free(path);
        g_object_unref(file);
    }
    return FileHandoff::isEnabled(items) ? 0 : 1;
}
