/*
 * Adds, updates or removes one custom action in Thunar's uca.xml while keeping the user's other
 * actions and layout. install() and remove() both read the file, parse it into a libxml2 tree,
 * find the action by its unique-id, edit the tree and hand it to writeDocument(), which follows
 * links and swaps the new file in by a rename. A file that cannot be read or parsed ends the run
 * before anything is written. Helpers report failure by returning false or null and filling
 * `problem`, which the public methods wrap into the message of their Outcome.
 */
#include "ThunarAction.h"

#include "FileHandoff.h"

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace dropvane::finderhandoff {

namespace {

// Frees the whole tree, including nodes linked into it later. A node that has been unlinked no
// longer belongs to the document and needs xmlFreeNode, as in remove().
struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
// Freeing the context does not free the document it produced, which is why parse() holds that in a
// Doc of its own.
struct ParserFree {
    void operator()(xmlParserCtxt *parser) const { xmlFreeParserCtxt(parser); }
};
struct GFree {
    void operator()(void *memory) const { g_free(memory); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

const xmlChar *xml(const char *text) {
    return reinterpret_cast<const xmlChar *>(text);
}
// The type is checked as well because libxml2 gives other nodes names too: a text node is called
// "text".
bool named(const xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, xml(name)) == 0;
}

// For "\t ab\n" the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are
// copied. Text of blanks alone returns early, since substr() would throw on npos.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

// The document in `contents`, or null with the parser's complaint in `problem`.
Doc parse(const std::string &contents, const std::string &path, std::string &problem) {
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
    if (!parser) {
        problem = "out of memory";
        return nullptr;
    }
    // No network, no entity expansion: the file only ever holds plain elements.
    Doc doc(xmlCtxtReadMemory(parser.get(), contents.data(), static_cast<int>(contents.size()), path.c_str(),
                              nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        // The context has to be alive still, as it owns this error. libxml2 ends its messages with
        // a line break, which trimmed() takes off so the message fits inside a sentence.
        const xmlError *error = xmlCtxtGetLastError(parser.get());
        problem = error != nullptr && error->message != nullptr
                      ? "line " + std::to_string(error->line) + ": " + trimmed(error->message)
                      : std::string("not XML");
        return nullptr;
    }
    // Well-formed XML of another kind is refused here, so callers can rely on a non-null <actions>
    // root and do not rewrite an unrelated file.
    xmlNode *root = xmlDocGetRootElement(doc.get());
    if (root == nullptr || !named(root, "actions")) {
        problem = "its top element is not <actions>";
        return nullptr;
    }
    return doc;
}

// The trimmed text of the action's first `name` element; nothing without one.
std::optional<std::string> fieldText(const xmlNode *action, const char *name) {
    for (const xmlNode *child = action->children; child != nullptr; child = child->next) {
        if (named(child, name)) {
            // This is a copy that the caller must release with xmlFree. An element that is present
            // but empty yields an empty string, which stays distinct from the missing element's
            // nullopt.
            xmlChar *text = xmlNodeGetContent(child);
            std::string value =
                text != nullptr ? trimmed(reinterpret_cast<const char *>(text)) : std::string();
            xmlFree(text);
            return value;
        }
    }
    return std::nullopt;
}

// Picks the same element as fieldText(), so the command that install() compares is the one it then
// edits. The node still belongs to the document.
xmlNode *firstField(xmlNode *action, const char *name) {
    for (xmlNode *child = action->children; child != nullptr; child = child->next) {
        if (named(child, name)) {
            return child;
        }
    }
    return nullptr;
}

// Matching on the id rather than the label still finds the action after the user has renamed it.
// An action without an id gives nullopt, which equals no string.
bool isOurs(const xmlNode *action) {
    return fieldText(action, "unique-id") == ThunarAction::uniqueId;
}

// One child element with text, indented the way Thunar writes its file.
void addField(xmlNode *action, const char *name, std::string_view text) {
    xmlAddChild(action, xmlNewText(xml("\n\t")));
    const std::string value(text);
    // The element is created without content and the text is added as a node, because xmlNewChild
    // would read an "&" in its content argument as the start of an entity. A text node is escaped
    // when the document is written.
    xmlNode *field = xmlNewChild(action, nullptr, xml(name), nullptr);
    if (!value.empty()) {
        xmlAddChild(field, xmlNewText(xml(value.c_str())));
    }
}

void appendAction(xmlNode *root, std::string_view command) {
    // Keep the file's layout: the new action goes after the last one, each on its
    // own lines.
    xmlNode *last = xmlGetLastChild(root);
    const bool endsWithBreak = last != nullptr && xmlNodeIsText(last);
    xmlNode *action = xmlNewNode(nullptr, xml("action"));
    addField(action, "icon", "app.dropvane.ContextMenuIcon");
    addField(action, "name", FileHandoff::defaultMenuTitle);
    addField(action, "submenu", "");
    addField(action, "unique-id", ThunarAction::uniqueId);
    addField(action, "command", command);
    addField(action, "description", "Send the selected files to Dropvane");
    addField(action, "range", "*");
    addField(action, "patterns", ThunarAction::patterns());
    // Thunar goes by the presence of these elements, not their text, to decide which kinds of file
    // get the action. Directories have no element here, so the action is not offered on them.
    addField(action, "image-files", "");
    addField(action, "other-files", "");
    addField(action, "text-files", "");
    xmlAddChild(action, xmlNewText(xml("\n")));
    if (endsWithBreak) {
        // With "\n" as the root's last node, the action goes before it and a new "\n" before the
        // action, giving break, action, break. The order matters: libxml2 merges adjacent text
        // nodes, so a break inserted first would melt into `last`.
        xmlAddPrevSibling(last, action);
        xmlAddPrevSibling(action, xmlNewText(xml("\n")));
    } else {
        // Reached when the root is empty, as in a document install() has just made, or when it
        // ends in an element with no break after it.
        xmlAddChild(root, xmlNewText(xml("\n")));
        xmlAddChild(root, action);
        xmlAddChild(root, xmlNewText(xml("\n")));
    }
}

// The file `path` names once symbolic links are followed (the user's uca.xml
// may be a link into a folder of dotfiles): the path itself when it is no
// link, and the target of a dangling link, which the write then creates.
bool resolveLinks(const std::string &path, std::string &resolved, std::string &problem) {
    std::string current = path;
    // As many hops as the kernel follows before it gives up with ELOOP.
    for (int hops = 0; hops <= 40; ++hops) {
        // The pass with hops at 40 can still accept a plain file after 40 links; a 41st link, or a
        // loop, runs out of passes and ends in the error below.
        struct stat info {};
        // A failing lstat counts as "not a link". That is what lets a dangling link resolve to its
        // missing target; other errors show up when the file is written.
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            resolved = current;
            return true;
        }
        GError *error = nullptr;
        std::unique_ptr<gchar, GFree> target(g_file_read_link(current.c_str(), &error));
        if (!target) {
            problem = error->message;
            g_error_free(error);
            return false;
        }
        // A relative target is relative to the folder of the link, not to the working directory:
        // /a/uca.xml pointing to ../b/x becomes /a/../b/x.
        if (g_path_is_absolute(target.get())) {
            current = target.get();
        } else {
            std::unique_ptr<gchar, GFree> folder(g_path_get_dirname(current.c_str()));
            current = std::string(folder.get()) + "/" + target.get();
        }
    }
    problem = "too many levels of symbolic links";
    return false;
}

// Replaces `path` in one step, so Thunar never reads half a file, with a file
// of exactly `mode` whatever the umask.
bool replaceContents(const std::string &path, const std::string &contents, mode_t mode,
                     std::string &problem) {
    // The temporary file sits beside the target because rename() replaces a file in one step only
    // within a single file system. g_mkstemp_full fills in the X's in place, so the string then
    // holds the real name.
    std::string temporary = path + ".XXXXXX";
    const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = g_strerror(errno);
        return false;
    }
    // From here `failure` keeps the first error and the later steps are skipped once it is set,
    // apart from close(), which must run in either case.
    int failure = ::fchmod(fd, mode) == 0 ? 0 : errno;
    // write() may take less than it was given: if 4096 of 10000 bytes go out, the next pass starts
    // at 4096 with 5904 left. An interrupted call is repeated, and a zero result becomes EIO
    // because errno says nothing about it.
    for (std::size_t done = 0; failure == 0 && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            failure = n == 0 ? EIO : errno;
        }
    }
    // The data is flushed before the rename, so that a crash does not leave the final name
    // pointing at contents that were not yet stored.
    if (failure == 0 && ::fsync(fd) != 0) {
        failure = errno;
    }
    if (::close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    // The original is still in place at this point, as the rename is the last step that can fail.
    if (failure != 0) {
        problem = g_strerror(failure);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool readFile(const std::string &path, std::string &contents, std::string &problem) {
    gchar *data = nullptr;
    gsize length = 0;
    GError *error = nullptr;
    if (!g_file_get_contents(path.c_str(), &data, &length, &error)) {
        problem = error->message;
        g_error_free(error);
        return false;
    }
    // The explicit length keeps any zero bytes in the file for the parser to judge. `contents` is
    // left alone when reading fails.
    contents.assign(data, length);
    g_free(data);
    return true;
}

// Writes `doc` to `userFile` as parsed, without reformatting, so the user's
// layout stays. A link stays a link: the file it points to is replaced,
// keeping its mode.
bool writeDocument(xmlDoc *doc, const std::string &userFile, std::string &problem) {
    xmlChar *output = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &output, &size, "UTF-8", 0);
    if (output == nullptr) {
        problem = "could not write the actions out";
        return false;
    }
    const std::string written(reinterpret_cast<const char *>(output), static_cast<std::size_t>(size));
    xmlFree(output);

    std::string target;
    if (!resolveLinks(userFile, target, problem)) {
        problem = "could not write " + userFile + ": " + problem;
        return false;
    }
    // The mode is taken from the resolved target, masked to its permission bits since st_mode also
    // holds the file type.
    struct stat info {};
    // A new file holds the user's actions only for the user.
    const mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    // The folder is that of the target, not of the link, so a dangling link into a folder that
    // does not exist yet works too. It must exist before the temporary file is created in it.
    std::unique_ptr<gchar, GFree> folder(g_path_get_dirname(target.c_str()));
    if (g_mkdir_with_parents(folder.get(), 0700) != 0) {
        problem = std::string("could not create ") + folder.get();
        return false;
    }
    if (!replaceContents(target, written, mode, problem)) {
        problem = "could not write " + target + ": " + problem;
        return false;
    }
    return true;
}

} // namespace

std::string ThunarAction::userFilePath() {
    // From the environment on each call: GLib caches its own answer.
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    std::string configHome;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask. With
    // HOME=/home/u and no usable value, the result is /home/u/.config/Thunar/uca.xml.
    if (xdg != nullptr && xdg[0] == '/') {
        configHome = xdg;
    } else {
        const char *home = std::getenv("HOME");
        configHome = std::string(home != nullptr && home[0] != '\0' ? home : g_get_home_dir()) + "/.config";
    }
    return configHome + "/Thunar/uca.xml";
}

// The order of XDG_CONFIG_DIRS is kept, because install() takes the first file that parses.
// "/a::b" yields /a/Thunar/uca.xml alone: the empty and the relative entry are dropped.
std::vector<std::string> ThunarAction::systemFilePaths() {
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
    std::vector<std::string> paths;
    std::unique_ptr<gchar *, void (*)(gchar **)> split(
        g_strsplit(dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg", ":", -1), g_strfreev);
    for (gchar **dir = split.get(); *dir != nullptr; ++dir) {
        if ((*dir)[0] == '/') {
            paths.push_back(std::string(*dir) + "/Thunar/uca.xml");
        }
    }
    return paths;
}

// Lists the extensions as they are spelled and then again in capitals: pdf and jpg would give
// "*.pdf;*.jpg;*.PDF;*.JPG". A mixed spelling such as "Pdf" gets no pattern of its own.
std::string ThunarAction::patterns() {
    std::string patterns;
    for (const bool upper : {false, true}) {
        for (const std::string_view extension : FileHandoff::allowedExtensions) {
            std::string pattern = "*." + std::string(extension);
            if (upper) {
                for (char &c : pattern) {
                    c = g_ascii_toupper(c);
                }
            }
            patterns += (patterns.empty() ? "" : ";") + pattern;
        }
    }
    return patterns;
}

std::string ThunarAction::commandFor(std::string_view helperPath) {
    const std::string path(helperPath);
    // Quoted only where the shell would split or expand the path, so the
    // usual one reads plainly in Thunar's editor.
    const bool plain =
        !path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789/._+-") == std::string::npos;
    if (plain) {
        return path + " %F";
    }
    // The placeholder %F, which Thunar replaces with the selected paths, stays outside the quotes:
    // /opt/my apps/h becomes '/opt/my apps/h' %F. An empty path also comes here and is quoted as
    // ''.
    std::unique_ptr<gchar, GFree> quoted(g_shell_quote(path.c_str()));
    return std::string(quoted.get()) + " %F";
}

ThunarAction::Outcome ThunarAction::install(const std::string &userFile,
                                            const std::vector<std::string> &systemFiles,
                                            std::string_view command) {
    std::string contents;
    std::string problem;
    Doc doc;
    // This test follows links, so a dangling link counts as no file and takes the branch that
    // builds a new document.
    if (g_file_test(userFile.c_str(), G_FILE_TEST_EXISTS)) {
        if (!readFile(userFile, contents, problem)) {
            return {Result::failed, "could not read " + userFile + ": " + problem};
        }
        doc = parse(contents, userFile, problem);
        if (!doc) {
            return {Result::malformed,
                    userFile + " is not a Thunar actions file (" + problem +
                        "); it was left as it is. Repair or move it, then run this again."};
        }
    } else {
        // Thunar stops reading the system-wide actions once the user has a file, so the new one
        // starts as a copy of them. A system file that is missing or malformed is passed over, and
        // the next is tried.
        for (const std::string &systemFile : systemFiles) {
            std::string ignored;
            if (readFile(systemFile, contents, ignored) && (doc = parse(contents, systemFile, ignored))) {
                break;
            }
        }
        if (!doc) {
            doc.reset(xmlNewDoc(xml("1.0")));
            xmlDocSetRootElement(doc.get(), xmlNewNode(nullptr, xml("actions")));
        }
    }

    // The root is not null here: parse() has checked it, or it was set just above.
    xmlNode *root = xmlDocGetRootElement(doc.get());
    for (xmlNode *child = root->children; child != nullptr; child = child->next) {
        if (!named(child, "action") || !isOurs(child)) {
            continue;
        }
        // fieldText() trims the stored text, so `command` must have no blanks around it to compare
        // equal. On a match nothing is written.
        if (fieldText(child, "command") == command) {
            return {Result::alreadyPresent,
                    "\"Add to Dropvane\" is already among Thunar's actions in " + userFile};
        }
        const std::string value(command);
        // Just the command is replaced, so a name, icon or pattern the user has changed survives.
        // The element is emptied and given a text node because xmlNodeSetContent would interpret
        // an "&" in the string it is passed.
        if (xmlNode *field = firstField(child, "command")) {
            xmlNodeSetContent(field, nullptr);
            xmlAddChild(field, xmlNewText(xml(value.c_str())));
        } else {
            addField(child, "command", command);
        }
        if (!writeDocument(doc.get(), userFile, problem)) {
            return {Result::failed, problem};
        }
        return {Result::updated, "\"Add to Dropvane\" in Thunar's actions in " + userFile + " now runs " +
                                     value + "; Thunar uses it once restarted (thunar -q)"};
    }
    // The loop returns at the first action of ours, so this point is reached when there is none.
    appendAction(root, command);

    if (!writeDocument(doc.get(), userFile, problem)) {
        return {Result::failed, problem};
    }
    return {Result::added, "added \"Add to Dropvane\" to Thunar's actions in " + userFile +
                               "; Thunar shows it once restarted (thunar -q)"};
}

ThunarAction::Outcome ThunarAction::remove(const std::string &userFile) {
    if (!g_file_test(userFile.c_str(), G_FILE_TEST_EXISTS)) {
        return {Result::absent,
                "\"Add to Dropvane\" is not among Thunar's actions (" + userFile + " does not exist)"};
    }
    std::string contents;
    std::string problem;
    if (!readFile(userFile, contents, problem)) {
        return {Result::failed, "could not read " + userFile + ": " + problem};
    }
    Doc doc = parse(contents, userFile, problem);
    if (!doc) {
        return {Result::malformed, userFile + " is not a Thunar actions file (" + problem +
                                       "); it was left as it is. Remove \"Add to Dropvane\" in Thunar's "
                                       "Configure custom actions instead."};
    }
    xmlNode *root = xmlDocGetRootElement(doc.get());
    int removed = 0;
    for (xmlNode *child = root->children; child != nullptr;) {
        // Taken before the node is freed, since child->next would be unreadable afterwards. The
        // blank node freed below lies before the child, so `next` stays valid.
        xmlNode *next = child->next;
        if (named(child, "action") && isOurs(child)) {
            // The line break written before the action goes with it.
            if (child->prev != nullptr && xmlNodeIsText(child->prev) &&
                std::string_view(reinterpret_cast<const char *>(child->prev->content))
                        .find_first_not_of(" \t\r\n") == std::string_view::npos) {
                xmlNode *space = child->prev;
                xmlUnlinkNode(space);
                xmlFreeNode(space);
            }
            xmlUnlinkNode(child);
            xmlFreeNode(child);
            ++removed;
        }
        child = next;
    }
    // Unlike install(), the loop goes through all the actions, so duplicates are removed as well.
    // With none found the file is not rewritten.
    if (removed == 0) {
        return {Result::absent, "\"Add to Dropvane\" is not among Thunar's actions in " + userFile};
    }
    // The file is kept even when its last action has gone, leaving an <actions> root without any.
    if (!writeDocument(doc.get(), userFile, problem)) {
        return {Result::failed, problem};
    }
    return {Result::removed, "removed \"Add to Dropvane\" from Thunar's actions in " + userFile +
                                 "; Thunar stops showing it once restarted (thunar -q)"};
}

} // namespace dropvane::finderhandoff
