#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

// The brand's colours, the platform colours the views name, the font faces by
// the names the views use, and the symbols; one instance for all views.
class Brand : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor reminderGreen READ reminderGreen CONSTANT)
    Q_PROPERTY(QColor notificationBlue READ notificationBlue CONSTANT)
    Q_PROPERTY(QColor warmGray READ warmGray CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor gray READ gray CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor secondaryLabel READ secondaryLabel CONSTANT)
public:
    using QObject::QObject;

    static QColor reminderGreen() { return QColor(82, 184, 152); }
    static QColor notificationBlue() { return QColor(22, 90, 160); }
    static QColor warmGray() { return QColor(92, 85, 93); }
    // The standard red and gray of the system the look was drawn for.
    static QColor red() { return QColor(255, 59, 48); }
    static QColor gray() { return QColor(142, 142, 147); }
    // Its accent colour and the colour of secondary labels (black at half opacity).
    static QColor accent() { return QColor(0, 122, 255); }
    static QColor secondaryLabel() { return QColor(0, 0, 0, 128); }
    static QString symbolFamily();

    // "Montserrat-Regular", "Montserrat-SemiBold" or "Montserrat-Bold" at a size
    // in points (device-independent pixels), with a tracking in points; another
    // name gives the regular face.
    Q_INVOKABLE static QFont face(const QString &name, int size, double tracking = 0);
    // The face standing in for the system font at a size and weight: the bundled
    // face nearest that weight.
    Q_INVOKABLE static QFont systemFont(int size, int weight = QFont::Normal);
    // A colour at an opacity, as the views' tables give them.
    Q_INVOKABLE static QColor withOpacity(const QColor &colour, double opacity);

    // The dot of a space: its first colour entry, else the standard gray at 0.4.
    Q_INVOKABLE static QColor spaceDotColour(const QVariant &colours);
};

} // namespace dropvane
