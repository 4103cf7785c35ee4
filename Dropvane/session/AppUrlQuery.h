#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace dropvane {

// The query of the application's own URLs ("dropvaneapp://..."): items split
// at "&", each at its first "=", names and values percent-decoded, "+" kept as
// a plus sign. An item without "=" has no value.
class AppUrlQuery {
public:
    struct Item {
        QString name;
        std::optional<QString> value;
        friend bool operator==(const Item &, const Item &) = default;
    };

    // `query` is the raw (still percent-encoded) text after "?".
    static AppUrlQuery parse(const QString &query);

    const QList<Item> &items() const { return m_items; }
    // The value of the first item with this name; nothing when there is no
    // such item or it has no value.
    std::optional<QString> value(const QString &name) const;
    // Whether some name, as decoded, names more than one item.
    bool hasRepeatedName() const;

private:
    QList<Item> m_items;
};

} // namespace dropvane
