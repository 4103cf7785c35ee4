// The typed settings reader on any file content: every read of every type.
// A value read must read the same through every getter of its type.
#include "platform/UserDefaults.h"

#include <QLoggingCategory>

#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool quiet = [] {
        // A warning per corrupted input would dominate the run.
        QLoggingCategory::setFilterRules(QStringLiteral("dropvane.defaults.warning=false"));
        return true;
    }();
    (void)quiet;
    const dropvane::UserDefaults defaults = dropvane::UserDefaults::fromContent(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    static const QStringList keys{QStringLiteral("accounts"),
                                  QStringLiteral("currentAccount"),
                                  QStringLiteral("dock.edge"),
                                  QStringLiteral("dock.pinned"),
                                  QStringLiteral("dock.showsTab"),
                                  QStringLiteral("dock.tabPosition"),
                                  QStringLiteral("k"),
                                  QString()};
    for (const QString &key : keys) {
        (void)defaults.string(key);
        (void)defaults.boolean(key);
        (void)defaults.data(key);
        const std::optional<qint64> integer = defaults.integer(key);
        const std::optional<double> number = defaults.number(key);
        // An integer also reads as a number.
        if (integer && (!number || (!std::isnan(*number) && *number != double(*integer)))) {
            __builtin_trap();
        }
        if (defaults.string(key) && !defaults.contains(key)) {
            __builtin_trap();
        }
    }
    return 0;
}
