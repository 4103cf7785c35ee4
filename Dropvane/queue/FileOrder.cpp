#include "FileOrder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace dropvane {

QList<QUrl> sortedByFileName(QList<QUrl> urls) {
    // The C locale's collation is a plain code-point compare that knows no numeric
    // mode; the file manager's order is still wanted there, so take English rules.
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(urls.begin(), urls.end(), [&collator](const QUrl &a, const QUrl &b) {
        return collator.compare(a.fileName(), b.fileName()) < 0;
    });
    return urls;
}

} // namespace dropvane
