// The routing of URLs any local program can hand the running copy (command
// line, D-Bus Open): where each goes, and the arguments turned into URLs.
#include "app/UrlIntake.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString host = dropvane::UrlIntake::rawHost(text);
    if (!host.isEmpty() && !text.contains(host)) {
        std::abort(); // the host is taken from the text as written
    }
    const dropvane::UrlRoute route = dropvane::UrlIntake::route(text);
    if (route.kind == dropvane::UrlRoute::Kind::fileHandoff) {
        // A hand-off always names a local file, and only the "file" host hands off.
        if (host != QLatin1String("file") || !route.fileURL.isLocalFile() ||
            route.fileURL.toLocalFile().isEmpty()) {
            std::abort();
        }
    } else if (!route.fileURL.isEmpty()) {
        std::abort();
    }
    (void)dropvane::UrlIntake::isRoutable(text);

    // The same bytes as a command line, one argument per line.
    const QStringList arguments = text.split(u'\n');
    const QStringList urls = dropvane::UrlIntake::urlsFromArguments(arguments, QStringLiteral("/srv/docs"));
    if (urls.size() > arguments.size()) {
        std::abort();
    }
    return 0;
}
