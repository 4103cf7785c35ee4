// dropvane-handoff FILE…: what "Add to Dropvane" does in file managers whose
// menus are static files (Dolphin, Nemo, Thunar), with the Nautilus module's
// own rule and hand-off: every file of one click in one call, in order. --install-thunar-action adds the menu
// item to Thunar.

#include "FileHandoff.h"
#include "Notice.h"
#include "ThunarAction.h"

#include <gio/gio.h>
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using dropvane::finderhandoff::FileHandoff;
using dropvane::finderhandoff::HandOverResult;
using dropvane::finderhandoff::Notice;
using dropvane::finderhandoff::Notices;
using dropvane::finderhandoff::ThunarAction;

namespace {

constexpr int exitHandedOver = 0;
constexpr int exitNothingToDo = 1; // also bad usage
constexpr int exitSomeFailed = 2;  // Dropvane not reached, or some files left out

struct Selection {
    std::vector<FileHandoff::Item> items;
    std::vector<std::string> paths; // local paths, in the order given
};

// Arguments are what a file manager passes: absolute paths, relative ones or
// file URLs. Items without a local path are left out, as in Nautilus.
Selection selectionOf(char **arguments) {
    Selection selection;
    for (char **argument = arguments; argument != nullptr && *argument != nullptr; ++argument) {
        GFile *file = g_file_new_for_commandline_arg(*argument);
        char *path = g_file_get_path(file);
        char *name = g_file_get_basename(file);
        const GFileType type = path != nullptr ? g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr)
                                               : G_FILE_TYPE_UNKNOWN;
        selection.items.push_back(
            {name != nullptr ? name : "", type == G_FILE_TYPE_REGULAR, type == G_FILE_TYPE_DIRECTORY});
        if (path != nullptr) {
            selection.paths.emplace_back(path);
        }
        g_free(name);
        g_free(path);
        g_object_unref(file);
    }
    return selection;
}

// Standard error for a terminal, a notification for the person who clicked a
// menu item and sees no terminal.
void tell(const std::string &line, const Notice &notice) {
    std::fprintf(stderr, "dropvane-handoff: %s\n", line.c_str());
    Notices::show(notice);
}

std::string acceptedList() {
    std::string list;
    for (const std::string_view extension : FileHandoff::allowedExtensions) {
        list += (list.empty() ? "" : ", ") + std::string(extension);
    }
    return list;
}

int removeThunarAction() {
    const ThunarAction::Outcome outcome = ThunarAction::remove(ThunarAction::userFilePath());
    const bool fine =
        outcome.result == ThunarAction::Result::removed || outcome.result == ThunarAction::Result::absent;
    std::fprintf(fine ? stdout : stderr, "dropvane-handoff: %s\n", outcome.message.c_str());
    return fine ? exitHandedOver : exitNothingToDo;
}

// This program's absolute path, which the Thunar action runs: the menu's
// shell finds nothing by name where PATH does not lead here (a build tree).
std::string ownPath(const char *argv0) {
    std::unique_ptr<gchar, void (*)(gpointer)> link(g_file_read_link("/proc/self/exe", nullptr), g_free);
    if (link && g_path_is_absolute(link.get())) {
        return link.get();
    }
    std::unique_ptr<gchar, void (*)(gpointer)> found(std::strchr(argv0, '/') != nullptr
                                                         ? g_canonicalize_filename(argv0, nullptr)
                                                         : g_find_program_in_path(argv0),
                                                     g_free);
    return found ? found.get() : "";
}

int installThunarAction(const char *argv0) {
    const std::string helper = ownPath(argv0);
    if (helper.empty()) {
        std::fprintf(stderr, "dropvane-handoff: could not tell where this program is, which Thunar's "
                             "action must name\n");
        return exitNothingToDo;
    }
    const ThunarAction::Outcome outcome = ThunarAction::install(
        ThunarAction::userFilePath(), ThunarAction::systemFilePaths(), ThunarAction::commandFor(helper));
    const bool fine = outcome.result == ThunarAction::Result::added ||
                      outcome.result == ThunarAction::Result::updated ||
                      outcome.result == ThunarAction::Result::alreadyPresent;
    std::fprintf(fine ? stdout : stderr, "dropvane-handoff: %s\n", outcome.message.c_str());
    return fine ? exitHandedOver : exitNothingToDo;
}

} // namespace

int main(int argc, char **argv) {
    gboolean installThunar = FALSE;
    gboolean removeThunar = FALSE;
    char **files = nullptr;
    GOptionEntry entries[] = {
        {"install-thunar-action", 0, 0, G_OPTION_ARG_NONE, &installThunar,
         "Add \"Add to Dropvane\" to your Thunar custom actions (~/.config/Thunar/uca.xml)", nullptr},
        {"remove-thunar-action", 0, 0, G_OPTION_ARG_NONE, &removeThunar,
         "Take \"Add to Dropvane\" out of your Thunar custom actions again", nullptr},
        {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &files, nullptr, "FILE…"},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    std::unique_ptr<GOptionContext, void (*)(GOptionContext *)> context(
        g_option_context_new("- send files to Dropvane"), g_option_context_free);
    g_option_context_set_summary(
        context.get(), "Hands the FILEs, in order, to Dropvane (started if needed), which uploads them "
                       "to the chosen space, when at least one of them is a document it accepts.");
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    GError *error = nullptr;
    if (!g_option_context_parse(context.get(), &argc, &argv, &error)) {
        std::fprintf(stderr, "dropvane-handoff: %s (see --help)\n", error->message);
        g_error_free(error);
        return exitNothingToDo;
    }
    std::unique_ptr<char *, void (*)(char **)> ownedFiles(files, g_strfreev);

    if (installThunar || removeThunar) {
        if (installThunar && removeThunar) {
            std::fprintf(stderr, "dropvane-handoff: choose one of --install-thunar-action and "
                                 "--remove-thunar-action\n");
            return exitNothingToDo;
        }
        if (files != nullptr) {
            std::fprintf(stderr, "dropvane-handoff: %s takes no files\n",
                         installThunar ? "--install-thunar-action" : "--remove-thunar-action");
            return exitNothingToDo;
        }
        return installThunar ? installThunarAction(argv[0]) : removeThunarAction();
    }
    if (files == nullptr) {
        std::fprintf(stderr, "dropvane-handoff: no files given (see --help)\n");
        return exitNothingToDo;
    }

    const Selection selection = selectionOf(files);
    // The same rule as the file manager's menu item: one accepted file makes the
    // whole selection worth sending; the application then refuses the others.
    if (!FileHandoff::isEnabled(selection.items)) {
        tell("nothing handed over: none of the files is of a type Dropvane accepts (" + acceptedList() + ")",
             Notices::refused(selection.items));
        return exitNothingToDo;
    }
    std::size_t skipped = 0;
    const HandOverResult result = FileHandoff::handOver(selection.paths, skipped);
    if (result != HandOverResult::handedOver) {
        tell("nothing handed over: " + std::string(FileHandoff::describe(result)), Notices::failed(result));
        return exitSomeFailed;
    }
    if (skipped > 0) {
        tell(std::to_string(skipped) + " of " + std::to_string(selection.paths.size()) +
                 " files were left out: their paths are not UTF-8",
             Notices::leftOut(skipped, selection.paths.size()));
        return exitSomeFailed;
    }
    return exitHandedOver;
}
