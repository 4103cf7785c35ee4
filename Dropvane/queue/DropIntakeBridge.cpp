/*
 * Wraps QML functions as C++ completions and forwards the views' calls to the free functions of
 * the same names.
 */
#include "DropIntakeBridge.h"

#include "DropIntake.h"
#include "FileOrder.h"

#include <QJSEngine>
#include <QPointer>

namespace dropvane {

std::function<void(const QList<QUrl> &)> DropIntakeBridge::callback(const QJSValue &completion) {
    return [self = QPointer<DropIntakeBridge>(this), completion](const QList<QUrl> &urls) mutable {
        // The completion may run after the bridge is gone, so the engine is looked up at call time
        // through the QPointer; without one, or with a value that is no function, the URLs are
        // dropped silently.
        QJSEngine *engine = self ? qjsEngine(self.data()) : nullptr;
        if (!engine || !completion.isCallable()) {
            return;
        }
        completion.call({engine->toScriptValue(urls)});
    };
}

bool DropIntakeBridge::loadFileURLs(const QList<QUrl> &dropped, const QJSValue &completion) {
    return dropvane::loadFileURLs(dropped, callback(completion));
}

void DropIntakeBridge::presentFilePicker(const QJSValue &completion) {
    dropvane::presentFilePicker(callback(completion));
}

QList<QUrl> DropIntakeBridge::sortedByFileName(const QList<QUrl> &urls) {
    return dropvane::sortedByFileName(urls);
}

} // namespace dropvane
