#pragma once

// What the tests of the leaf views share: the palette's colours at an opacity,
// a colour comparison that names both colours, the face a text really gets,
// real pointer moves, and pictures saved for a person to look at.
#include "ViewHarness.h"

#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QMouseEvent>
#include <QObject>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>

namespace dropvane::test {

inline QColor rgb(int r, int g, int b, double opacity = 1.0) {
    QColor c(r, g, b);
    c.setAlphaF(float(opacity));
    return c;
}
inline const QColor warmGray = rgb(92, 85, 93);
inline const QColor notificationBlue = rgb(22, 90, 160);
inline const QColor reminderGreen = rgb(82, 184, 152);
inline QColor warmGrayAt(double opacity) {
    return rgb(92, 85, 93, opacity);
}
inline QColor redAt(double opacity) {
    return rgb(255, 59, 48, opacity);
}
inline QColor blueAt(double opacity) {
    return rgb(22, 90, 160, opacity);
}

#define COMPARE_COLOUR(actual, expected)                                                                     \
    QVERIFY2(sameColour((actual), (expected)),                                                               \
             qPrintable(describe(actual) + QStringLiteral(" != ") + describe(expected)))

// The font a text really gets from the font database, not only what it asked for.
inline void verifyFace(QObject *text, int weight, int pixelSize) {
    const QFont asked = font(text);
    QCOMPARE(asked.family(), QStringLiteral("Montserrat"));
    QCOMPARE(asked.weight(), weight);
    QCOMPARE(asked.pixelSize(), pixelSize);
    const QFontInfo info(asked);
    QCOMPARE(info.family(), QStringLiteral("Montserrat"));
    QCOMPARE(info.weight(), weight);
}

// Moves the real pointer, so that the X server sends the window the motion a
// user's mouse would (synthetic moves do not reach a window that never had the
// pointer). Inside the window it first waits for the server's motion to a point
// beside the target: a motion still queued would otherwise arrive during the
// test's next steps and move the hover back to an old place. (The motion to the
// target itself may never come: Qt drops a move to where its last event was.)
inline void hover(QQuickWindow *window, QPoint at) {
    struct MotionWatch : QObject {
        QPoint at;
        bool seen = false;
        bool eventFilter(QObject *, QEvent *event) override {
            // The server's first word may be the enter, with or without a motion after it.
            if ((event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) &&
                static_cast<QSinglePointEvent *>(event)->position().toPoint() == at)
                seen = true;
            return false;
        }
    } beside;
    beside.at = at + QPoint(1, 1);
    window->installEventFilter(&beside);
    QCursor::setPos(window->mapToGlobal(beside.at));
    if (QRect(QPoint(0, 0), window->size()).contains(beside.at) &&
        !QTest::qWaitFor([&] { return beside.seen; }, 5000))
        qWarning("hover: the X server sent no motion to (%d, %d)", beside.at.x(), beside.at.y());
    window->removeEventFilter(&beside);
    QCursor::setPos(window->mapToGlobal(at));
    QTest::mouseMove(window, at);
}

// Saved for a person to look at, beside the dock's pictures.
inline void saveShot(const QImage &shot, const QString &name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    if (!shot.save(dir + QLatin1Char('/') + name))
        qWarning("could not save %s", qPrintable(name));
}

// What the X server shows of a window now: its pixels as the incremental
// repaints left them, not a fresh rendering of the scene.
inline QImage onScreen(QQuickWindow *window) {
    const QPoint at = window->mapToGlobal(QPoint(0, 0));
    return window->screen()->grabWindow(0, at.x(), at.y(), window->width(), window->height()).toImage();
}

inline QPoint centreOf(QQuickItem *item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace dropvane::test
