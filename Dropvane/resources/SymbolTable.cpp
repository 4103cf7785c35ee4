#include "SymbolTable.h"

#include <QHash>

namespace dropvane {

namespace {

QString glyph(char16_t codepoint) {
    return QString(QChar(codepoint));
}

// Material Icons codepoints (the font's own names in the comments).
const QHash<QString, SymbolShape> &table() {
    static const QHash<QString, SymbolShape> symbols{
        {QStringLiteral("clock"), {glyph(0xe8b5), {}}},                         // schedule
        {QStringLiteral("checkmark.circle.fill"), {glyph(0xe86c), {}}},         // check_circle
        {QStringLiteral("xmark.circle.fill"), {glyph(0xe5c9), {}}},             // cancel
        {QStringLiteral("plus.circle"), {glyph(0xe148), {}}},                   // add_circle_outline
        {QStringLiteral("plus"), {glyph(0xe145), {}}},                          // add
        {QStringLiteral("checkmark"), {glyph(0xe5ca), {}}},                     // check
        {QStringLiteral("chevron.left"), {glyph(0xe5cb), {}}},                  // chevron_left
        {QStringLiteral("chevron.right"), {glyph(0xe5cc), {}}},                 // chevron_right
        {QStringLiteral("chevron.down"), {glyph(0xe5cf), {}}},                  // expand_more
        {QStringLiteral("info.circle"), {glyph(0xe88f), {}}},                   // info_outline
        // The font's sidebar stands on the right; ours on the left.
        {QStringLiteral("sidebar.squares.left"), {glyph(0xf114), {}, {}, true}}, // view_sidebar
        {QStringLiteral("arrow.up.forward.app"), {glyph(0xe89e), {}}},          // open_in_new
        {QStringLiteral("play.circle.fill"), {glyph(0xe038), {}}},              // play_circle_filled
        {QStringLiteral("exclamationmark.triangle.fill"), {glyph(0xe002), {}}}, // warning
        {QStringLiteral("tray.and.arrow.up.fill"), {glyph(0xf09b), {}}},        // upload
        // A person with a key beside: the font has both, not together.
        {QStringLiteral("person.badge.key.fill"), {glyph(0xe7fd), {}, glyph(0xe73c)}}, // person, key
        // A disc with one clockwise arrow cut out; the font has only two-arrow circles.
        {QStringLiteral("arrow.clockwise.circle.fill"),
         {{},
          QStringLiteral("M22 12 A10 10 0 1 1 2 12 A10 10 0 1 1 22 12 Z "
                         "M17.83 9.88 A6.2 6.2 0 1 1 9.38 6.38 L8.62 4.75 L12.88 5.85 L10.99 9.82 "
                         "L10.23 8.19 A4.2 4.2 0 1 0 15.95 10.56 Z")}},
        // A disc with a square cut out: the font's stop_circle is an outline only.
        {QStringLiteral("stop.circle.fill"),
         {{}, QStringLiteral("M22 12 A10 10 0 1 1 2 12 A10 10 0 1 1 22 12 Z M8.5 8.5 H15.5 V15.5 H8.5 Z")}},
        // The font's push pin is filled only; outline and fill drawn alike here.
        {QStringLiteral("pin"),
         {{},
          QStringLiteral("M7 3 H17 V5 H16 V10.5 L18.5 13.5 V15.5 H13 V21 L12 22 L11 21 V15.5 H5.5 V13.5 "
                         "L8 10.5 V5 H7 Z M10 5 V11.2 L7.9 13.5 H16.1 L14 11.2 V5 Z")}},
        {QStringLiteral("pin.fill"),
         {{},
          QStringLiteral("M7 3 H17 V5 H16 V10.5 L18.5 13.5 V15.5 H13 V21 L12 22 L11 21 V15.5 H5.5 V13.5 "
                         "L8 10.5 V5 H7 Z")}},
    };
    return symbols;
}

} // namespace

SymbolShape symbolShape(const QString &name) {
    return table().value(name);
}

QStringList symbolNames() {
    QStringList names = table().keys();
    names.sort();
    return names;
}

} // namespace dropvane
