// The yardstick for the application's idle memory: the least a Qt Quick
// program with a tray icon costs, started as Dropvane is (software scene graph,
// QApplication, a 34 x 200 window at the screen's right edge, a tray icon).
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

int main(int argc, char *argv[]) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(22, 90, 160));
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();

    QQuickWindow window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                    Qt::WindowDoesNotAcceptFocus);
    window.setColor(Qt::transparent);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { anchors.fill: parent; radius: 10; color: \"#165aa0\" }",
                      QUrl());
    QObject *object = component.beginCreate(engine.rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        return 1;
    }
    item->setParentItem(window.contentItem());
    component.completeCreate();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen.right() + 1 - 34, screen.top() + screen.height() * 4 / 5 - 100, 34, 200);
    window.show();
    return app.exec();
}
