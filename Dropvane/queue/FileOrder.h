#pragma once

#include <QList>
#include <QUrl>

namespace dropvane {

// Files in the file manager's order of names: the last path component compared
// with the locale's collation, digit runs by value, case ignored
// (report2.pdf before report10.pdf, Report1.pdf before both).
QList<QUrl> sortedByFileName(QList<QUrl> urls);

} // namespace dropvane
