/*
 * Decides by file name alone which files may be uploaded and which content type is declared for
 * them. An upload passes isAcceptedFile first; its extension is later looked up again in mimeType.
 * The contents are never inspected.
 */
#include "FileAcceptance.h"

#include <QHash>

namespace dropvane {

// Built on first use and shared afterwards. An extension added here also needs an entry in
// mimeType, or its files go out as application/octet-stream.
const QSet<QString> &allowedExtensions() {
    static const QSet<QString> set{
        QStringLiteral("pdf"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("heic"), QStringLiteral("tiff"), QStringLiteral("tif"),  QStringLiteral("txt"),
        QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("rtf"),
    };
    return set;
}

QString fileExtension(const QUrl &fileURL) {
    const QString name = fileURL.fileName(QUrl::FullyDecoded);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "scan.tar.PDF" gives "PDF", while "notes." and "notes" both give an empty string, which
    // isAcceptedFile refuses.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool isAcceptedFile(const QUrl &fileURL) {
    // The set holds lower-case entries only, so "PDF" must be folded before the lookup.
    return allowedExtensions().contains(fileExtension(fileURL).toLower());
}

QString mimeType(QStringView forExtension) {
    static const QHash<QString, QString> types{
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("doc"), QStringLiteral("application/msword")},
        {QStringLiteral("docx"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
        {QStringLiteral("rtf"), QStringLiteral("application/rtf")},
    };
    return types.value(forExtension.toString().toLower(), QStringLiteral("application/octet-stream"));
}

} // namespace dropvane
