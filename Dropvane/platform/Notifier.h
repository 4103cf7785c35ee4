#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

namespace dropvane {

// One local notification: delivered at once, with the default sound and a
// link that a click opens.
struct NotificationRequest {
    QString identifier; // a new UUID text per notification
    QString title;
    QString body;
    QString url; // the user-info entry "url": absolute text of the link
    friend bool operator==(const NotificationRequest &, const NotificationRequest &) = default;
};

// The user-notification centre.
class Notifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Notifier() override;

    // Posts without waiting for an answer; failures are quiet.
    virtual void post(const NotificationRequest &request) = 0;
    // Asks for permission to alert with sound; a no-op where none is needed.
    virtual void requestAuthorization() {}
};

class RecordingNotifier final : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;
    void post(const NotificationRequest &request) override { posted.append(request); }
    QList<NotificationRequest> posted;
};

} // namespace dropvane
