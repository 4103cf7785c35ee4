#pragma once

// Stands in for the dialogs that ask before a sign-in is kept: it records
// each question and lets the test answer it, or answers every one itself.
#include "platform/Confirmation.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace dropvane::test {

class RecordingAsker {
public:
    class Question final : public OpenQuestion {
    public:
        void update(const ConfirmationTexts &texts) override { updates.append(texts); }
        void withdraw() override { isWithdrawn = true; }
        QList<ConfirmationTexts> updates;
        bool isWithdrawn = false;
    };
    struct Asked {
        ConfirmationTexts texts;
        std::function<void(bool)> answer;
        std::shared_ptr<Question> question;
        bool isAnswered = false;
    };

    // When set, every question is answered with it as soon as it is asked.
    std::optional<bool> answersAtOnce;
    QList<Asked> asked;

    AskQuestion ask() {
        return [this](const ConfirmationTexts &texts, std::function<void(bool)> answer) {
            asked.append({texts, std::move(answer), std::make_shared<Question>(), false});
            std::shared_ptr<Question> question = asked.last().question;
            if (answersAtOnce) {
                reply(asked.size() - 1, *answersAtOnce);
            }
            return question;
        };
    }
    // Answers question `index` as the user would: once, and not after it was withdrawn.
    // False when there was nothing to answer.
    bool reply(qsizetype index, bool confirmed) {
        if (index < 0 || index >= asked.size() || asked[index].isAnswered ||
            asked[index].question->isWithdrawn) {
            return false;
        }
        asked[index].isAnswered = true;
        std::function<void(bool)> answer = asked[index].answer;
        answer(confirmed);
        return true;
    }
    bool replyToLast(bool confirmed) { return reply(asked.size() - 1, confirmed); }
};

} // namespace dropvane::test
