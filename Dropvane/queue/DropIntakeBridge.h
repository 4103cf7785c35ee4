#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

// loadFileURLs and presentFilePicker for the views; the completions are QML
// functions, called with a list of URLs.
class DropIntakeBridge : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DropIntake)
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE bool loadFileURLs(const QList<QUrl> &dropped, const QJSValue &completion);
    Q_INVOKABLE void presentFilePicker(const QJSValue &completion);
    // The order in which dropped files are handed over.
    Q_INVOKABLE static QList<QUrl> sortedByFileName(const QList<QUrl> &urls);

private:
    std::function<void(const QList<QUrl> &)> callback(const QJSValue &completion);
};

} // namespace dropvane
