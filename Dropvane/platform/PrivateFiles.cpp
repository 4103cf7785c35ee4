#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <sys/stat.h>

namespace dropvane::PrivateFiles {

namespace {

constexpr mode_t privateFolder = S_IRWXU;

bool isFolder(const QByteArray &path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// chmod only when needed, so a folder that is already private is not touched.
bool ensureMode(const QByteArray &path, mode_t mode) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        return false;
    }
    return (info.st_mode & 07777) == mode || ::chmod(path.constData(), mode) == 0;
}

} // namespace

bool makeFolder(const QString &folder, bool isOurs) {
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The missing folders, innermost first.
    QStringList missing;
    for (QString path = target; !isFolder(QFile::encodeName(path));) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path) {
            return false;
        }
        path = parent;
    }
    for (const QString &path : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), privateFolder) == 0) {
            // mkdir's mode passes through the umask; a new folder is exactly 0700.
            if (!ensureMode(native, privateFolder)) {
                return false;
            }
        } else if (errno != EEXIST || !isFolder(native)) {
            return false;
        }
    }
    return !isOurs || ensureMode(QFile::encodeName(target), privateFolder);
}

bool replaceFile(const QString &path, const QByteArray &contents, QString *error) {
    QSaveFile file(path);
    // The temporary file takes the place of the old one, so its mode is the one that counts.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(fileMode) ||
        file.write(contents) != contents.size() || !file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

bool restrictFile(const QString &path) {
    return QFile::setPermissions(path, fileMode);
}

} // namespace dropvane::PrivateFiles
