#include "FileIntake.h"

#include "upload/FileAcceptance.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace dropvane {

namespace {

Q_LOGGING_CATEGORY(lcIntake, "dropvane.queue")

// Folders that stand for one document bundle rather than a tree to walk.
bool isPackage(const QString &name) {
    static const QStringList suffixes{QStringLiteral(".app"), QStringLiteral(".bundle"),
                                      QStringLiteral(".framework"), QStringLiteral(".pkg"),
                                      QStringLiteral(".photoslibrary")};
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](const QString &s) { return name.endsWith(s, Qt::CaseInsensitive); });
}

// Walks the folders without recursion (depth costs no stack) and without
// following links to folders (no loop can form), within a bound on the
// entries looked at, so a hostile folder cannot hold the main thread long.
// With `inside` set (a canonical folder path ending in "/"), a link whose
// target lies elsewhere is left out, so a folder handed over cannot carry
// files from outside it under innocent names.
void collect(const QString &root, const QString &inside, qsizetype budget, FileIntake::FolderExpansion &out,
             QStringList &kept) {
    QStringList folders{root};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        // Hidden entries are left out by not asking for them.
        const QFileInfo folderInfo(folder);
        if (!folderInfo.isReadable() || !folderInfo.isExecutable()) {
            out.unreadable.append(folder);
            continue;
        }
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            if (out.visited >= budget) {
                out.truncated = true;
                return;
            }
            ++out.visited;
            const QString name = entry.fileName();
            if (!inside.isEmpty() && entry.isSymLink() && !entry.canonicalFilePath().startsWith(inside)) {
                ++out.skipped;
                continue;
            }
            if (entry.isDir()) {
                if (entry.isSymLink()) {
                    ++out.skipped;
                } else if (!isPackage(name)) {
                    folders.append(entry.filePath());
                }
                continue;
            }
            // Only regular files (or links to them): a FIFO, socket or device
            // named like a document is left out like any other non-document.
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            if (entry.isFile() && dot >= 0 && allowedExtensions().contains(name.mid(dot + 1).toLower())) {
                kept.append(entry.filePath());
            } else {
                ++out.skipped;
            }
        }
    }
}

} // namespace

namespace FileIntake {

FolderExpansion expandFolder(const QUrl &url, Links links, qsizetype budget) {
    const QFileInfo info(url.toLocalFile());
    if (!url.isLocalFile() || !info.isDir()) {
        return {{url}, {}, 0, 0, false};
    }
    FolderExpansion expansion;
    QStringList kept;
    QString root = info.filePath();
    QString inside;
    if (links == Links::stayInside) {
        root = info.canonicalFilePath();
        inside = root.endsWith(u'/') ? root : root + u'/';
    }
    collect(root, inside, budget, expansion, kept);
    std::sort(kept.begin(), kept.end()); // plain code-unit order, no locale
    expansion.files.reserve(kept.size());
    for (const QString &path : kept) {
        expansion.files.append(QUrl::fromLocalFile(path));
    }
    std::sort(expansion.unreadable.begin(), expansion.unreadable.end());
    if (!expansion.unreadable.isEmpty() || expansion.truncated) {
        qCWarning(lcIntake).nospace()
            << "Folder " << info.filePath() << ": " << expansion.unreadable.size()
            << " subfolder(s) could not be read" << expansion.unreadable
            << (expansion.truncated ? ", stopped after " : ", ") << expansion.visited << " entries looked at";
    }
    return expansion;
}

bool Collector::keep(const QUrl &url, const std::optional<FileIdentity> &identity) {
    const qsizetype seen = m_seenFiles.size() + m_seenUrls.size();
    if (identity) {
        m_seenFiles.insert({identity->device, identity->inode});
    } else {
        m_seenUrls.insert(url);
    }
    if (m_seenFiles.size() + m_seenUrls.size() == seen) {
        return false;
    }
    m_batch.files.append({url, identity});
    return true;
}

qsizetype Collector::add(const QUrl &url) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    // One look at a regular file is enough; what names no regular file and no
    // folder goes on as it is, and sending it fails with the reason.
    if (const std::optional<FileIdentity> identity = identifyRegularFile(path)) {
        return keep(url, identity) ? 1 : 0;
    }
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        return keep(url, std::nullopt) ? 1 : 0;
    }
    const FolderExpansion expansion = expandFolder(url, m_links, m_budget - m_batch.visited);
    m_batch.visited += expansion.visited;
    m_batch.truncated = m_batch.truncated || expansion.truncated;
    qsizetype added = 0;
    for (const QUrl &file : expansion.files) {
        // A file that went away or changed its kind since the walk saw it is left out.
        if (const std::optional<FileIdentity> identity = identifyRegularFile(file.toLocalFile())) {
            added += keep(file, identity) ? 1 : 0;
        }
    }
    return added;
}

Batch take(const QList<QUrl> &urls, Links links, qsizetype budget) {
    Collector collector(links, budget);
    for (const QUrl &url : urls) {
        collector.add(url);
    }
    return collector.batch();
}

bool holdsFolder(const QList<QUrl> &urls) {
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) {
        return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
    });
}

} // namespace FileIntake

} // namespace dropvane
