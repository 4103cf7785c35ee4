#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace dropvane {

// The texts of a question asked before acting on something that came from
// outside (a web page, another program): files to send, an account to sign in.
struct ConfirmationTexts {
    QString title;           // the window's title
    QString message;         // the question itself
    QString informativeText; // what it is about and why it is asked
    QStringList items;       // every file it names, each shown whole (a scrolling list when many)
    QString confirmButton;
    QString cancelButton;

    friend bool operator==(const ConfirmationTexts &, const ConfirmationTexts &) = default;
};

// A question on the screen. It may grow while it is open (more files were
// handed over) or be withdrawn by the application (it no longer applies).
class OpenQuestion {
public:
    virtual ~OpenQuestion();
    // Shows the new texts; the confirm button waits again before it can be used.
    virtual void update(const ConfirmationTexts &texts) = 0;
    // Closes the question; its answer is then never called.
    virtual void withdraw() = 0;
};

// Shows a question and calls `answer` once: true only for the confirm button.
// The returned handle may be dropped; the question stays until answered.
using AskQuestion = std::function<std::shared_ptr<OpenQuestion>(const ConfirmationTexts &texts,
                                                                std::function<void(bool)> answer)>;

} // namespace dropvane
