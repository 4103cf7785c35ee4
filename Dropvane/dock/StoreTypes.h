#pragma once

// The stores as QML types, so that the views' root can name them in its
// required properties; they are made in C++ only.
#include "dock/DockPanelController.h"
#include "queue/UploadListModel.h"
#include "queue/UploadQueue.h"
#include "session/SessionStore.h"

#include <QtQml/qqmlregistration.h>

namespace dropvane {

struct DockPanelControllerForeign {
    Q_GADGET
    QML_FOREIGN(dropvane::DockPanelController)
    QML_NAMED_ELEMENT(DockPanelController)
    QML_UNCREATABLE("The dock's controller is made in C++.")
};

struct UploadQueueForeign {
    Q_GADGET
    QML_FOREIGN(dropvane::UploadQueue)
    QML_NAMED_ELEMENT(UploadQueue)
    QML_UNCREATABLE("The upload queue is made in C++.")
};

struct UploadListModelForeign {
    Q_GADGET
    QML_FOREIGN(dropvane::UploadListModel)
    QML_NAMED_ELEMENT(UploadListModel)
    QML_UNCREATABLE("The queue's list is made by the queue.")
};

struct SessionStoreForeign {
    Q_GADGET
    QML_FOREIGN(dropvane::SessionStore)
    QML_NAMED_ELEMENT(SessionStore)
    QML_UNCREATABLE("The session store is made in C++.")
};

} // namespace dropvane

namespace dropvane {

// The controller's modes and edges by names QML can read (its enumerators are
// lower case, which QML takes for properties), and the widths of the tab and the dropper.
class DockValues : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int tab READ tab CONSTANT)
    Q_PROPERTY(int dropper READ dropper CONSTANT)
    Q_PROPERTY(int full READ full CONSTANT)
    Q_PROPERTY(int left READ left CONSTANT)
    Q_PROPERTY(int right READ right CONSTANT)
    Q_PROPERTY(double tabWidth READ tabWidth CONSTANT)
    Q_PROPERTY(double dropperWidth READ dropperWidth CONSTANT)
public:
    using QObject::QObject;
    static int tab() { return int(DockPanelController::Mode::tab); }
    static int dropper() { return int(DockPanelController::Mode::dropper); }
    static int full() { return int(DockPanelController::Mode::full); }
    static int left() { return int(DockPanelController::Edge::left); }
    static int right() { return int(DockPanelController::Edge::right); }
    static double tabWidth() { return DockGeometry::tabWidth; }
    static double dropperWidth() { return DockGeometry::dropperWidth; }
};

} // namespace dropvane
