/*
 * Switches starting at login on and off by writing or removing a desktop entry in the autostart
 * folder. The constructor settles the path once; enabling creates the folder before it replaces
 * the entry with newly built text, and disabling removes the file. The status comes from reading
 * and parsing the file on each call, so a change made by another program is seen the next time.
 */
#include "LoginItem.h"

#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace dropvane {

LoginItem::~LoginItem() = default;

AutostartLoginItem::AutostartLoginItem(QString executable, QString configDirectory)
    : m_executable(std::move(executable)) {
    if (configDirectory.isEmpty()) {
        configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    m_path = QDir(configDirectory).filePath(QStringLiteral("autostart/") + entryName);
}

// Works in two layers, and the order matters: the backslashes added by quoting must themselves be
// doubled by the string escaping at the end. For example, /opt/my $app first becomes "/opt/my
// \$app" in quotes, then "/opt/my \\$app". An empty argument is quoted too, since it would
// otherwise vanish from the line.
QString AutostartLoginItem::execQuoted(const QString &argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        needsQuotes = needsQuotes || reserved.contains(c);
    }
    QString quoted = argument;
    if (needsQuotes) {
        quoted.clear();
        for (const QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
                quoted += u'\\';
            }
            quoted += c;
        }
        quoted = u'"' + quoted + u'"';
    }
    // A field code would be expanded by the launcher.
    quoted.replace(u'%', QStringLiteral("%%"));
    // The Exec value is itself a string value, in which a backslash is escaped.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

// Adds no quotes and leaves percent signs single, unlike the Exec form: a space in the path stays
// a plain space.
QString AutostartLoginItem::stringValue(const QString &path) {
    QString value;
    for (const QChar c : path) {
        if (c == u'\\') {
            value += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            value += QStringLiteral("\\n");
        } else if (c == u'\t') {
            value += QStringLiteral("\\t");
        } else if (c == u'\r') {
            value += QStringLiteral("\\r");
        } else {
            value += c;
        }
    }
    return value;
}

QByteArray AutostartLoginItem::entryText(const QString &executable) {
    // Both values go in through a single arg call, which does not search inserted text for
    // markers. With chained calls, a path containing %2 would have that part replaced by the
    // second value.
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Dropvane\n"
                                  "Comment=Send documents to your inbox by dropping them on the screen edge\n"
                                  "Icon=app.dropvane.DropvaneApp\n"
                                  "Exec=%1\n"
                                  // Once the program is gone (the package purged), the
                                  // session skips the entry instead of failing at every login.
                                  "TryExec=%2\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(execQuoted(executable), stringValue(executable));
    return text.toUtf8();
}

bool AutostartLoginItem::entryIsEnabled(const QByteArray &text) {
    bool inMainGroup = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            // Any other group header ends the main group, so keys of the same name further down do
            // not count.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "Hidden" && value == "true") {
            return false;
        }
        if (key == "X-GNOME-Autostart-enabled" && value == "false") {
            return false;
        }
    }
    // Only an explicit switch-off counts, so text without either key, even an empty file, is
    // enabled.
    return true;
}

bool AutostartLoginItem::isEnabled() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return entryIsEnabled(file.readAll());
}

bool AutostartLoginItem::enable() {
    // The autostart folder is shared with other programs: made 0700 when missing, else left as it is.
    return PrivateFiles::makeFolder(QFileInfo(m_path).absolutePath(), false) &&
           PrivateFiles::replaceFile(m_path, entryText(m_executable));
}

bool AutostartLoginItem::disable() {
    // An entry that is already absent counts as success, so disabling twice is harmless.
    return !QFile::exists(m_path) || QFile::remove(m_path);
}

} // namespace dropvane
