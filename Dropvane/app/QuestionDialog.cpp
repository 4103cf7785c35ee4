#include "app/QuestionDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace dropvane {

namespace {

// Wide enough for a sentence and most paths; longer paths scroll sideways.
constexpr int minimumTextWidth = 440;
constexpr int maximumListWidth = 640;

class QuestionHandle final : public OpenQuestion {
public:
    explicit QuestionHandle(QuestionDialog *dialog)
        : m_dialog(dialog) {}
    void update(const ConfirmationTexts &texts) override {
        if (m_dialog) {
            m_dialog->setTexts(texts);
        }
    }
    void withdraw() override {
        if (m_dialog) {
            m_dialog->withdraw();
        }
    }

private:
    QPointer<QuestionDialog> m_dialog;
};

QLabel *plainLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    // Names and paths come from outside: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMinimumWidth(minimumTextWidth);
    return label;
}

} // namespace

QuestionDialog::QuestionDialog(Clock &clock, const Names &names, const ConfirmationTexts &texts,
                               std::function<void(bool)> answer, QWidget *parent)
    : QDialog(parent)
    , m_clock(clock)
    , m_answer(std::move(answer)) {
    setObjectName(names.dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    // Above everything, yet the keyboard stays with the window the user types
    // in (on X11 this shows with a user time of 0); a click brings it in. A
    // window of its own, on the current desktop: without a parent a dialog is
    // made the transient of the application's window group, the sticky dock's.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);

    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize));
    icon->setAccessibleName(QStringLiteral("Question"));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_message = plainLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_buttons = new QDialogButtonBox(this);
    m_confirm = m_buttons->addButton(texts.confirmButton, QDialogButtonBox::AcceptRole);
    m_confirm->setObjectName(names.confirmButton);
    m_cancel = m_buttons->addButton(texts.cancelButton, QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Enter answers Cancel wherever the focus is; only a deliberate press confirms.
    m_confirm->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(true);
    // Tab from Cancel reaches the confirm button first, as in a message box,
    // then the list of files.
    setTabOrder(m_cancel, m_confirm);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_text = new QVBoxLayout;
    m_text->addWidget(m_message);
    auto *body = new QHBoxLayout;
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addLayout(m_text, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addWidget(m_buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_cancel->setFocus();
    disarm();
    setTexts(texts);
}

QuestionDialog::~QuestionDialog() {
    m_arming.cancel();
}

QListWidget *QuestionDialog::makeList() {
    auto *list = new QListWidget(this);
    list->setObjectName(QStringLiteral("items"));
    list->setAccessibleName(QStringLiteral("Files"));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every path whole: a long one scrolls sideways instead of losing its end.
    list->setTextElideMode(Qt::ElideNone);
    list->setWordWrap(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return list;
}

std::shared_ptr<OpenQuestion> QuestionDialog::ask(Clock &clock, const Names &names,
                                                  const ConfirmationTexts &texts,
                                                  std::function<void(bool)> answer) {
    auto *dialog = new QuestionDialog(clock, names, texts, std::move(answer));
    dialog->show();
    dialog->raise();
    return std::make_shared<QuestionHandle>(dialog);
}

QString QuestionDialog::literalWindowTitle(const QString &title) {
    QString literal = title;
    return literal.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}

void QuestionDialog::setTexts(const ConfirmationTexts &texts) {
    if (m_finished) {
        return;
    }
    setWindowTitle(literalWindowTitle(texts.title));
    m_message->setText(texts.message);
    m_confirm->setText(texts.confirmButton);
    m_cancel->setText(texts.cancelButton);
    // What has nothing to say is left out rather than hidden, so a screen
    // reader meets nothing that is not on the screen.
    if (texts.informativeText.isEmpty()) {
        delete std::exchange(m_informative, nullptr);
    } else {
        if (!m_informative) {
            m_informative = plainLabel(this);
            m_informative->setObjectName(QStringLiteral("informativeText"));
            m_text->insertWidget(1, m_informative);
            readBeforeButtons(m_informative);
        }
        m_informative->setText(texts.informativeText);
    }
    if (texts.items.isEmpty()) {
        delete std::exchange(m_items, nullptr);
    } else {
        if (!m_items) {
            m_items = makeList();
            m_text->addWidget(m_items);
            readBeforeButtons(m_items);
            setTabOrder(m_confirm, m_items);
        }
        m_items->clear();
        m_items->addItems(texts.items);
        const QFontMetrics metrics = m_items->fontMetrics();
        const int frame = 2 * m_items->frameWidth();
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_items);
        const int rows = int(std::min<qsizetype>(texts.items.size(), visibleItems));
        int widest = 0;
        for (const QString &item : texts.items) {
            widest = std::max(widest, metrics.horizontalAdvance(item));
        }
        // The item's own margins, and room for the bar when the list scrolls.
        widest += frame + 4 * metrics.averageCharWidth();
        if (texts.items.size() > visibleItems) {
            widest += scrollBar;
        }
        const int width = std::clamp(widest, minimumTextWidth, maximumListWidth);
        const int rowHeight = std::max(m_items->sizeHintForRow(0), metrics.height());
        m_items->setFixedSize(width, rows * rowHeight + frame + (widest > width ? scrollBar : 0));
    }

    // What it names changed: the confirm button waits again.
    if (m_exposed) {
        arm();
    }
}

void QuestionDialog::withdraw() {
    m_answer = nullptr;
    m_finished = true;
    m_arming.cancel();
    close();
}

void QuestionDialog::done(int result) {
    std::function<void(bool)> answer = std::exchange(m_answer, nullptr);
    m_finished = true;
    m_arming.cancel();
    QDialog::done(result);
    if (answer) {
        answer(result == QDialog::Accepted);
    }
}

// A screen reader reads the children in their order; one made later would
// otherwise come after the buttons.
void QuestionDialog::readBeforeButtons(QWidget *widget) {
    widget->stackUnder(m_buttons);
}

void QuestionDialog::arm() {
    disarm();
    m_arming = m_clock.singleShot(armingDelay, [this] { m_confirm->setEnabled(true); });
}

void QuestionDialog::disarm() {
    m_arming.cancel();
    m_confirm->setEnabled(false);
}

void QuestionDialog::showEvent(QShowEvent *event) {
    watchExposure();
    QDialog::showEvent(event);
}

void QuestionDialog::watchExposure() {
    if (QWindow *window = windowHandle()) {
        window->removeEventFilter(this);
        window->installEventFilter(this);
    }
}

// The second counts from when the window is on the screen, not from when it
// was asked for: a window manager may map it later. Shown again after it was
// hidden, it waits again.
bool QuestionDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Expose && watched == windowHandle()) {
        const bool exposed = windowHandle()->isExposed();
        if (exposed != m_exposed) {
            m_exposed = exposed;
            if (exposed && !m_finished) {
                arm();
            } else {
                disarm();
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace dropvane
