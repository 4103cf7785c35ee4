#pragma once

#include "app/AppDelegate.h"

#include <QPointer>

class QMessageBox;

namespace dropvane {

// The application's alerts as Qt message boxes, brought to the front, and its
// questions about what came from outside (QuestionDialog), whose confirm
// button waits on `clock`.
class DesktopDialogs final : public AppDialogs {
public:
    DesktopDialogs(QString version, Clock &clock);
    void showWelcome(const WelcomeTexts &texts, std::function<void(bool)> answer) override;
    void showAbout() override;
    std::shared_ptr<OpenQuestion> confirmUpload(const ConfirmationTexts &texts,
                                                std::function<void(bool)> answer) override;
    std::shared_ptr<OpenQuestion> confirmSignIn(const ConfirmationTexts &texts,
                                                std::function<void(bool)> answer) override;
    void showNotice(const QString &message, const QString &informativeText) override;
    void confirmQuit(const QuitQuestion &question, std::function<void(bool)> answer) override;

    // The About window's rich text: name, version and a link to the service.
    static QString aboutText(const QString &version, const QUrl &service);

private:
    QString m_version;
    Clock &m_clock;
    QPointer<QMessageBox> m_about;
};

} // namespace dropvane
