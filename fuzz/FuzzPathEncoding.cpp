// The extension's path encoding read back by the application's query parser:
// every path that is valid UTF-8 arrives exactly as it left.
#include "FileHandoff.h"
#include "session/AppUrlQuery.h"

#include <QString>
#include <QStringDecoder>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path(reinterpret_cast<const char *>(data), size);
    const std::string url = dropvane::finderhandoff::FileHandoff::fileURL(path);
    const std::string prefix = "dropvaneapp://file?path=";
    if (url.compare(0, prefix.size(), prefix) != 0) {
        __builtin_trap();
    }
    const QString query = QString::fromStdString(url.substr(url.find('?') + 1));
    const dropvane::AppUrlQuery parsed = dropvane::AppUrlQuery::parse(query);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString expected = utf8.decode(QByteArrayView(path.data(), qsizetype(path.size())));
    if (utf8.hasError()) {
        return 0;
    }
    if (parsed.items().size() != 1 || parsed.value(QStringLiteral("path")) != expected) {
        __builtin_trap();
    }
    return 0;
}
