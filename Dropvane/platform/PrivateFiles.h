#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace dropvane::PrivateFiles {

// What the application keeps in the user's folders (accounts, preferences,
// its autostart entry) is for the user alone: files are 0600, folders 0700.
inline constexpr QFileDevice::Permissions fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates `folder` and whichever of its parents are missing, each new one
// 0700. Folders that existed keep their mode (~/.config is not ours), except
// `folder` itself when it is the application's own (`isOurs`), which is
// tightened to 0700. False when a folder could not be made or tightened.
bool makeFolder(const QString &folder, bool isOurs);

// Replaces `path` in one step with `contents` as a 0600 file, whatever the
// umask and whatever mode a file there had. `error` (optional) says why not.
bool replaceFile(const QString &path, const QByteArray &contents, QString *error = nullptr);

// Sets 0600 on a file written by other means (a copy).
bool restrictFile(const QString &path);

} // namespace dropvane::PrivateFiles
