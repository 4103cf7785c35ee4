#include "app/DesktopDialogs.h"

#include "app/QuestionDialog.h"
#include "service/AppConfig.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace dropvane {

namespace {

// A screen reader names the icon by what it tells: the kind of alert, or
// whose it is for the application's own.
void nameIcon(QMessageBox &box) {
    // Qt sets this object name internally. If the label is not found, the alert still opens, only
    // without a name for its icon.
    auto *icon = box.findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
    if (!icon) {
        return;
    }
    switch (box.icon()) {
    case QMessageBox::Information:
        icon->setAccessibleName(QStringLiteral("Information"));
        break;
    case QMessageBox::Warning:
        icon->setAccessibleName(QStringLiteral("Warning"));
        break;
    case QMessageBox::Critical:
        icon->setAccessibleName(QStringLiteral("Error"));
        break;
    case QMessageBox::Question:
        icon->setAccessibleName(QStringLiteral("Question"));
        break;
    // The About box ends up here: setIconPixmap() leaves icon() at NoIcon.
    case QMessageBox::NoIcon:
        icon->setAccessibleName(QStringLiteral("Dropvane"));
        break;
    }
}

// A windowless application has nothing in front; the alert comes up above the
// rest. Never modal (a message box is, unless told): Qt would give the
// application's other windows, the dock among them, no input while it is open.
// A window of its own, on the current desktop: without a parent a dialog is
// made the transient of the application's window group, the sticky dock's,
// which KWin keeps on every desktop and gives the focus to when it closes.
void bringToFront(QMessageBox &box) {
    nameIcon(box);
    box.setWindowModality(Qt::NonModal);
    box.setWindowFlags((box.windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
}

} // namespace

DesktopDialogs::DesktopDialogs(QString version, Clock &clock)
    : m_version(std::move(version))
    , m_clock(clock) {}

void DesktopDialogs::showWelcome(const WelcomeTexts &texts, std::function<void(bool)> answer) {
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("welcomeAlert"));
    box->setWindowTitle(QStringLiteral("Dropvane"));
    box->setIcon(QMessageBox::Information);
    box->setText(texts.message);
    box->setInformativeText(texts.informativeText);
    QPushButton *open = box->addButton(texts.openButton, QMessageBox::AcceptRole);
    box->addButton(texts.laterButton, QMessageBox::RejectRole);
    box->setDefaultButton(open);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, open, answer = std::move(answer)] { answer(box->clickedButton() == open); });
    bringToFront(*box);
}

QString DesktopDialogs::aboutText(const QString &version, const QUrl &service) {
    const QString link = service.toString(QUrl::FullyEncoded).toHtmlEscaped();
    // One arg() call with three values fills the places in a single pass. With chained calls, an
    // encoded link containing "%3A" would have its "%3" taken for the third place and replaced by
    // the host.
    return QStringLiteral("<h3>Dropvane</h3><p>Version %1</p>"
                          "<p>Send documents to the inbox of your spaces by dropping them on the edge of "
                          "your screen.</p><p><a href=\"%2\">%3</a></p>")
        .arg(version.toHtmlEscaped(), link, service.host().toHtmlEscaped());
}

void DesktopDialogs::showAbout() {
    if (m_about) {
        m_about->raise();
        m_about->activateWindow();
        return;
    }
    auto *box = new QMessageBox;
    m_about = box;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("aboutPanel"));
    box->setWindowTitle(QStringLiteral("About Dropvane"));
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setTextFormat(Qt::RichText);
    box->setText(aboutText(m_version, AppConfig::baseURL()));
    // The link opens in the browser.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        label->setOpenExternalLinks(true);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    }
    box->setStandardButtons(QMessageBox::Ok);
    bringToFront(*box);
}

std::shared_ptr<OpenQuestion> DesktopDialogs::confirmUpload(const ConfirmationTexts &texts,
                                                            std::function<void(bool)> answer) {
    return QuestionDialog::ask(m_clock, {QStringLiteral("confirmUpload"), QStringLiteral("upload")}, texts,
                               std::move(answer));
}

std::shared_ptr<OpenQuestion> DesktopDialogs::confirmSignIn(const ConfirmationTexts &texts,
                                                            std::function<void(bool)> answer) {
    return QuestionDialog::ask(m_clock, {QStringLiteral("confirmSignIn"), QStringLiteral("signIn")}, texts,
                               std::move(answer));
}

// Takes no callback, as OK is the only way to answer. Each call opens another box, even while an
// earlier notice is still showing.
void DesktopDialogs::showNotice(const QString &message, const QString &informativeText) {
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("notice"));
    box->setWindowTitle(QStringLiteral("Dropvane"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setInformativeText(informativeText);
    box->setStandardButtons(QMessageBox::Ok);
    bringToFront(*box);
}

// Returns before the user has answered. Nothing here looks for a question already open;
// AppDelegate::requestQuit prevents a second one with m_askingToQuit.
void DesktopDialogs::confirmQuit(const QuitQuestion &question, std::function<void(bool)> answer) {
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("confirmQuit"));
    box->setWindowTitle(QStringLiteral("Quit Dropvane"));
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    box->setText(question.message);
    QPushButton *quit = box->addButton(question.quitButton, QMessageBox::AcceptRole);
    quit->setObjectName(QStringLiteral("quit"));
    QPushButton *cancel = box->addButton(question.cancelButton, QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Uploads keep going unless "Quit" is chosen on purpose.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, quit, answer = std::move(answer)] { answer(box->clickedButton() == quit); });
    bringToFront(*box);
}

} // namespace dropvane
