#pragma once

#include "upload/RegularFile.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace dropvane {

// One file taken in: its URL as handed over (its name is the upload's name)
// and, for a regular file, which file it was at that moment.
struct IntakeFile {
    QUrl url;
    std::optional<FileIdentity> identity;

    friend bool operator==(const IntakeFile &, const IntakeFile &) = default;
};

// Turns what was handed over (dropped, chosen, sent by the file manager or a
// URL) into the files to queue: folders walked once, each file's identity
// noted, a file named twice kept once. Reads the file system: a hand-over that
// holds a folder is taken in off the main thread.
namespace FileIntake {

// Whether links inside a folder may lead out of it.
enum class Links { follow, stayInside };

// At most this many folder entries are looked at per hand-over, however many
// folders it names, so a hostile one cannot keep a worker busy for long.
inline constexpr qsizetype maxEntries = 200'000;

// What a folder came to: its accepted files, and what was left out.
struct FolderExpansion {
    QList<QUrl> files;
    QStringList unreadable; // subfolders that could not be listed
    qsizetype skipped = 0;  // entries of other types, non-regular files, links to folders
    qsizetype visited = 0;  // entries looked at
    bool truncated = false; // the bound on entries was reached
};

// A folder's accepted files, deeply, in plain path order (hidden entries and
// packages left out); any other URL alone. Looks at no more than `budget`
// entries; unreadable subfolders and a cut walk are logged.
FolderExpansion expandFolder(const QUrl &url, Links links = Links::follow, qsizetype budget = maxEntries);

struct Batch {
    QList<IntakeFile> files;
    qsizetype visited = 0;
    bool truncated = false;
};

// Gathers the files of one hand-over, in order: each folder's files in path
// order, within one bound of entries for the whole hand-over; a file named
// again (a second URL, a folder holding it, a link to it) is left out.
class Collector {
public:
    explicit Collector(Links links, qsizetype budget = maxEntries)
        : m_links(links)
        , m_budget(budget) {}
    // Adds what `url` names; returns how many files that added.
    qsizetype add(const QUrl &url);
    const Batch &batch() const { return m_batch; }

private:
    bool keep(const QUrl &url, const std::optional<FileIdentity> &identity);

    Links m_links;
    qsizetype m_budget;
    Batch m_batch;
    QSet<std::pair<quint64, quint64>> m_seenFiles; // device, inode
    QSet<QUrl> m_seenUrls;                         // what names no regular file
};

// The files of one hand-over (a Collector over all of `urls`).
Batch take(const QList<QUrl> &urls, Links links = Links::follow, qsizetype budget = maxEntries);

// Whether taking `urls` in walks a folder (and so belongs off the main thread).
bool holdsFolder(const QList<QUrl> &urls);

} // namespace FileIntake

} // namespace dropvane
