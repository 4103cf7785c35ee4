#pragma once

#include "platform/Clock.h"
#include "platform/Confirmation.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QDialogButtonBox;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace dropvane {

// A question about something that came from outside (files a web page handed
// over, an account to sign in). It comes up above other windows without taking
// the keyboard from the one the user types in, names every file, answers
// Cancel to Enter, Escape and closing, and its confirm button takes nothing
// for a moment after it shows or changes, so a key or a click meant for
// something else cannot answer it.
class QuestionDialog final : public QDialog {
    Q_OBJECT
public:
    // How long the confirm button stays off after the question shows or changes.
    static constexpr Milliseconds armingDelay{1000};
    // Rows the file list shows before it scrolls.
    static constexpr int visibleItems = 6;

    struct Names {
        QString dialog;        // the window's object name
        QString confirmButton; // the confirm button's object name
    };

    QuestionDialog(Clock &clock, const Names &names, const ConfirmationTexts &texts,
                   std::function<void(bool)> answer, QWidget *parent = nullptr);
    ~QuestionDialog() override;

    // Shows the question (deleted once closed) and returns its handle.
    static std::shared_ptr<OpenQuestion> ask(Clock &clock, const Names &names, const ConfirmationTexts &texts,
                                             std::function<void(bool)> answer);

    // New texts and files; the confirm button waits again.
    void setTexts(const ConfirmationTexts &texts);
    // Closes the question without answering it.
    void withdraw();

    // Qt reads "[*]" in a window title as the unsaved-changes mark; doubled, it
    // shows as written.
    static QString literalWindowTitle(const QString &title);

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *makeList();
    void readBeforeButtons(QWidget *widget);
    void arm();
    void disarm();
    void watchExposure();

    Clock &m_clock;
    std::function<void(bool)> m_answer;
    QVBoxLayout *m_text = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_informative = nullptr;
    QListWidget *m_items = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
    TimerHandle m_arming;
    bool m_exposed = false;
    bool m_finished = false;
};

} // namespace dropvane
