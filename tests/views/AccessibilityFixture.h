/*
 * Builds a dock on fresh doubles for each test and turns what the reader process prints into a
 * tree of Node values to check. A test calls showDropper first: it starts m_app, creates m_dock
 * and sets m_panel, which grab relies on. sendMany and fillQueue then put rows in the queue, key
 * sends input, and dump runs the reader, parses its JSON and leaves a text copy beside the
 * screenshots. Afterwards cleanup takes the dock down, lets held uploads finish and drops the
 * doubles.
 */
#pragma once

// The real dock window over in-memory doubles, read back through AT-SPI by a
// reader process of its own, with the keys, screenshots and dialogs the tests
// use. Its slots check for AT-SPI once and set each test up; QtTest runs them
// for the test class built on it.
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "app/AppDelegate.h"
#include "app/DesktopDialogs.h"
#include "app/StatusMenu.h"
#include "app/TrayStatusItem.h"
#include "app/UrlHandoff.h"
#include "dock/AccessibleApplication.h"
#include "dock/DockPanelController.h"
#include "dock/QtDockScreen.h"
#include "dock/QuickDockPanel.h"
#include "platform/GlobalDragMonitor.h"
#include "resources/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

namespace dropvane::test {

// One space may be uploaded to and the other not, so both cases are there to show; showDropper
// serves this as the answer for the spaces.
inline const QByteArray twoSpaces =
    R"({"spaces":[{"id":"s1","name":"Household","type":"personal","role":null,"can_upload":true,)"
    R"("colour":["#52B898"],"active":true},{"id":"s2","name":"Archive","type":"team","role":null,)"
    R"("can_upload":false,"colour":["#165AA0"],"active":true}]})";

inline const QByteArray uploaded =
    R"({"message":"ok","upload":{"id":"u","filename":"a.pdf","size":1,)"
    R"("size_formatted":"1 B","mime_type":"application/pdf","status":"pending"}})";

// One accessible object as AT-SPI reports it.
struct Node {
    QString role;
    QString name;
    QStringList states;
    QStringList actions;
    QList<Node> children;

    bool showing() const { return states.contains(QLatin1String("showing")); }

    // Missing keys turn into empty strings and lists, so output that is no JSON object ends as one
    // nameless node without children, not as an error.
    static Node from(const QJsonObject &o) {
        Node n{o.value("role").toString(), o.value("name").toString(), {}, {}, {}};
        for (const auto &s : o.value("states").toArray()) {
            n.states.append(s.toString());
        }
        for (const auto &a : o.value("actions").toArray()) {
            n.actions.append(a.toString());
        }
        for (const auto &c : o.value("children").toArray()) {
            n.children.append(from(c.toObject()));
        }
        return n;
    }

    // Every node below this one, depth first.
    void walk(const std::function<void(const Node &)> &visit) const {
        for (const Node &c : children) {
            visit(c);
            c.walk(visit);
        }
    }

    // Searches below this node, not the node itself, and returns null if nothing matches. The
    // result points into this tree, so the tree must outlive it; do not call this on a temporary
    // from dump.
    const Node *named(const QString &wanted) const {
        const Node *found = nullptr;
        walk([&](const Node &n) {
            // walk cannot be stopped early, so the test on found keeps the first match in
            // depth-first order.
            if (!found && n.name == wanted) {
                found = &n;
            }
        });
        return found;
    }

    QStringList namesWithRole(const QString &wanted) const {
        QStringList names;
        walk([&](const Node &n) {
            if (n.role == wanted) {
                names.append(n.name);
            }
        });
        return names;
    }

    QString dump(int depth = 0) const {
        QString out =
            QString(depth * 2, QLatin1Char(' ')) + role + QStringLiteral(" \"") + name + QStringLiteral("\"");
        if (!actions.isEmpty()) {
            out += QStringLiteral(" [") + actions.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        if (!showing()) {
            out += QStringLiteral(" (not showing)");
        }
        for (const char *state : {"focused", "selected", "checked"}) {
            if (states.contains(QLatin1String(state))) {
                out += QStringLiteral(" {") + QLatin1String(state) + QLatin1Char('}');
            }
        }
        out += QLatin1Char('\n');
        for (const Node &c : children) {
            out += c.dump(depth + 1);
        }
        return out;
    }
};

class AccessibilityFixture : public QObject {
    Q_OBJECT

protected:
    using Mode = DockPanelController::Mode;
    using Edge = DockPanelController::Edge;

    QTemporaryDir m_files;
    QDir m_shots;
    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<FakeGlobalDragMonitor> m_drags;
    std::unique_ptr<QtDockScreen> m_screen;
    std::unique_ptr<DockPanelController> m_dock;
    // Not owned: the unique_ptr goes to the caller of the factory in showDropper. It is of no use
    // once m_dock is reset, and init sets it to null again.
    QuickDockPanel *m_panel = nullptr;

    static bool haveAtspi() {
        if (QStringLiteral(DROPVANE_GI_PYTHON).isEmpty()) {
            return false;
        }
        QProcess probe;
        probe.start(QStringLiteral(DROPVANE_GI_PYTHON),
                    {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        return probe.waitForFinished(20000) && probe.exitCode() == 0;
    }

    // Runs the reader script while the event loop turns: it asks this process.
    QByteArray reader(const QStringList &args, int *exitCode = nullptr) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::SeparateChannels);
        // The script gets the command, this process's id, then the remaining arguments, so
        // {"dump"} becomes "dump" and the id. args must not be empty, as first() needs an element.
        tool.start(QStringLiteral(DROPVANE_GI_PYTHON),
                   QStringList{QStringLiteral(DROPVANE_ATSPI_TREE), args.first(),
                               QString::number(QCoreApplication::applicationPid())} +
                       args.mid(1));
        if (!tool.waitForStarted(5000)) {
            return {};
        }
        // qWaitFor keeps handling events, while a blocking waitForFinished would leave the
        // reader's questions to this process unanswered until the time ran out. After 60 seconds
        // the reader is killed and waited for.
        if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000)) {
            tool.kill();
            tool.waitForFinished(3000);
        }
        const QByteArray err = tool.readAllStandardError();
        if (!err.isEmpty()) {
            qWarning("atspi_tree: %s", err.constData());
        }
        // A crashed or killed reader reports -1, so it cannot be mistaken for one that ended with
        // a status of its own.
        if (exitCode) {
            *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        }
        return tool.readAllStandardOutput();
    }

    void key(const char *keys) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
        QVERIFY(tool.waitForStarted(5000));
        // The window can only take the keys while events are handled, so this polls instead of
        // blocking. A failed check returns from key alone; the calling test runs on, marked as
        // failed.
        QTRY_VERIFY_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, 20000);
        QCOMPARE(tool.exitCode(), 0);
    }

    void grab(const QString &name) {
        const QImage shot = m_panel->window()->grabWindow();
        QVERIFY(shot.save(m_shots.filePath(
            QStringLiteral("%1-x%2.png").arg(name).arg(m_panel->window()->devicePixelRatio()))));
    }

    // The alert or question on the screen, if any.
    static QDialog *shownBox() {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QDialog *>(w); box && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }

    // What a screen reader could be sent to that is not on the screen.
    static QStringList notShowing(const Node &tree) {
        QStringList names;
        tree.walk([&](const Node &n) {
            // Frames and windows are exempt. Children of a hidden node are still visited and
            // listed on their own account.
            if (n.role != QLatin1String("frame") && n.role != QLatin1String("window") && !n.showing()) {
                names.append(n.role + QLatin1Char(' ') + n.name);
            }
        });
        return names;
    }

    QUrl file(const QString &name) {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("%PDF-1.4\n");
        }
        return QUrl::fromLocalFile(path);
    }

    // `count` rows, all sent.
    void sendMany(int count) {
        m_app->network->handle("POST", "/api/v1/uploads", [](const FakeHttpTransport::Sent &) {
            return FakeAnswer::json(201, uploaded);
        });
        QList<QUrl> urls;
        for (int i = 1; i <= count; ++i) {
            // Padded to three digits, 7 becomes doc-007.pdf, so up to 999 the order by name is the
            // order by number.
            urls.append(file(QStringLiteral("doc-%1.pdf").arg(i, 3, 10, QLatin1Char('0'))));
        }
        m_app->queue->enqueue(urls);
        // Compares the queue's whole completed count, so the queue must hold no completed rows
        // beforehand.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->completedCount(), count, 20000);
    }

    // One row sent, one failed, one held waiting for its answer.
    void fillQueue() {
        // Shared, because the handler stays with the network after this function returns. Call 1
        // succeeds, call 2 gets a 500 and later ones are held; each file waits for the one before,
        // so the call numbers match the files.
        auto calls = std::make_shared<int>(0);
        m_app->network->handle("POST", "/api/v1/uploads", [calls](const FakeHttpTransport::Sent &) {
            ++*calls;
            if (*calls == 2) {
                return FakeAnswer::json(500, R"({"message":"broken"})");
            }
            FakeAnswer answer = FakeAnswer::json(201, uploaded);
            answer.held = *calls > 2;
            return answer;
        });
        m_app->queue->enqueue({file(QStringLiteral("sent.pdf"))});
        QTRY_COMPARE(m_app->queue->completedCount(), 1);
        m_app->queue->enqueue({file(QStringLiteral("broken.pdf"))});
        QTRY_COMPARE(m_app->queue->failedCount(), 1);
        m_app->queue->enqueue({file(QStringLiteral("waiting.pdf"))});
        QTRY_VERIFY(m_app->queue->isBusy());
    }

    Node dump(const QString &name) {
        const QJsonDocument doc = QJsonDocument::fromJson(reader({QStringLiteral("dump")}));
        Node tree = Node::from(doc.object());
        QFile out(m_shots.filePath(QStringLiteral("atspi-%1.txt").arg(name)));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(tree.dump().toUtf8());
        }
        return tree;
    }

    // The dock shown, with the dropper open unless `open` is false (the tab).
    bool showDropper(bool signedIn, bool open = true) {
        if (signedIn) {
            m_app->network->answer(
                "GET", "/api/v1/user",
                FakeAnswer::json(200, R"({"user":{"id":1,"name":"A","email":"a@example.org"}})"));
            m_app->network->answer("GET", "/api/v1/spaces", FakeAnswer::json(200, twoSpaces));
        }
        m_app->start(signedIn);
        m_dock = std::make_unique<DockPanelController>(DockPanelController::Dependencies{
            *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock, [this] {
                // m_dock is read when the factory runs, not when the lambda is made. Inside the
                // controller's constructor it would still be null, since make_unique has not
                // returned yet.
                auto panel = std::make_unique<QuickDockPanel>(
                    QuickDockPanel::Stores{m_dock.get(), m_app->queue.get(), m_app->session.get()});
                m_panel = panel.get();
                return panel;
            }});
        m_dock->setEdge(Edge::right);
        m_dock->show();
        // Timeouts here and below return false instead of failing the test, so the caller has to
        // check the result.
        if (!m_panel || !QTest::qWaitFor([this] { return m_panel->window()->isExposed(); }, 5000)) {
            return false;
        }
        if (!open) {
            return QTest::qWaitFor([this] { return named(m_panel->rootView(), "edgeTab") != nullptr; }, 5000);
        }
        m_dock->toggle();
        return QTest::qWaitFor([this] { return m_dock->mode() == Mode::dropper; }, 5000) &&
               QTest::qWaitFor([this] { return named(m_panel->rootView(), "dropper") != nullptr; }, 5000);
    }

    static QQuickItem *named(QQuickItem *item, const char *objectName) {
        if (!item) {
            return nullptr;
        }
        if (item->objectName() == QLatin1String(objectName)) {
            return item;
        }
        // Follows the visual children, which can differ from the QObject children, and returns the
        // first match depth first.
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = named(child, objectName)) {
                return found;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips all of the class's tests. With this variable at 1 Qt runs
        // its accessibility bridge even when no screen reader is active.
        if (qEnvironmentVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != QLatin1String("1")) {
            QSKIP("run under tests/support/with-atspi");
        }
        if (!haveAtspi()) {
            QSKIP("python3-pyatspi is missing (run scripts/install-deps)");
        }
        registerApplicationFonts();
        QVERIFY(m_files.isValid());
        const QString dir = qEnvironmentVariable(
            "DROPVANE_SCREENSHOTS", QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
        QVERIFY(QDir().mkpath(dir));
        m_shots.setPath(dir);
    }

    void init() {
        m_app = std::make_unique<SessionQueueFixture>();
        m_drags = std::make_unique<FakeGlobalDragMonitor>();
        m_screen = std::make_unique<QtDockScreen>();
        m_panel = nullptr;
    }

    void cleanup() {
        // The dock goes first, because it was built on the session, queue, drag monitor and
        // screen, which must still exist while it is taken down.
        m_dock.reset();
        if (m_app->queue) {
            // Replaces a handler such as fillQueue's, which would go on holding every further
            // upload and keep the queue busy.
            m_app->network->handle("POST", "/api/v1/uploads", [](const FakeHttpTransport::Sent &) {
                return FakeAnswer::json(201, uploaded);
            });
            // The comma expression releases held answers on each poll, not just once, because an
            // upload that ends may let another start. The queue is idle before m_app is destroyed.
            QTRY_VERIFY_WITH_TIMEOUT((m_app->network->releaseAll(), !m_app->queue->isBusy()), 20000);
        }
        m_app.reset();
    }
};

} // namespace dropvane::test
