#pragma once

// What a GTK menu shows for a label with underline access keys (Nautilus's
// popover menus and Caja's menus both take labels that way): Pango's own
// reading of "_", with the label's text taken literally, not as markup.

#include <glib.h>
#include <pango/pango.h>

#include <QString>

namespace dropvane::test {

inline QString shownLabel(const QString &label) {
    const QByteArray utf8 = label.toUtf8();
    char *literal = g_markup_escape_text(utf8.constData(), utf8.size());
    char *shown = nullptr;
    GError *error = nullptr;
    const bool parsed = pango_parse_markup(literal, -1, '_', nullptr, &shown, nullptr, &error);
    g_free(literal);
    if (!parsed) {
        const QString problem = QStringLiteral("<unparsable: %1>").arg(QString::fromUtf8(error->message));
        g_error_free(error);
        return problem;
    }
    const QString result = QString::fromUtf8(shown);
    g_free(shown);
    return result;
}

} // namespace dropvane::test
