/*
 * Assembles a complete dock for each test and takes it apart afterwards. init makes the stores,
 * the fakes and an idle process, startService can add a loopback service, and showDock starts the
 * session and builds the controller, whose panel factory fills in m_panel. Helpers that touch the
 * window go through m_panel, so showDock has to succeed first. Two units of length are in use: Qt
 * items and windows speak logical pixels, while xdotool and the server's geometry speak device
 * pixels, with toDevice between them. Objects hold references to one another, so cleanup destroys
 * users before what they use.
 */
#include "DockViewsFixture.h"

#include "DemoAccount.h"
#include "TestSupport.h"
#include "X11Tools.h"
#include "platform/X11GlobalDragMonitor.h"
#include "resources/Fonts.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

namespace dropvane::test {

const QColor DockViewsFixture::notificationBlue(22, 90, 160);
const QColor DockViewsFixture::reminderGreen(82, 184, 152);

bool DockViewsFixture::haveXdotool() {
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Each channel, alpha included, may differ by up to tolerance on its own. With a tolerance of 2,
// red 22 against 24 passes and 22 against 25 fails, however close the other channels are.
bool DockViewsFixture::near(const QColor &a, const QColor &b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QString DockViewsFixture::name(const QColor &c) {
    return c.name(QColor::HexArgb);
}

// Mixes each channel linearly and rounds to nearest: 82 over 255 at 0.5 is 168.5, which gives 169.
// The alpha of both inputs is ignored and the result is opaque.
QColor DockViewsFixture::blend(const QColor &under, const QColor &over, double opacity) {
    auto mix = [opacity](int u, int o) { return int(std::lround(u * (1 - opacity) + o * opacity)); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

// Follows QObject parentage, so it misses items that are only visual children; named walks those.
// Unlike named, it accepts a null root.
QQuickItem *DockViewsFixture::find(QQuickItem *root, const char *objectName) {
    return root ? root->findChild<QQuickItem *>(QLatin1String(objectName)) : nullptr;
}

const QByteArray DockViewsFixture::uploaded =
    R"({"message":"ok","upload":{"id":"u","filename":"a.pdf","size":1,)"
    R"("size_formatted":"1 B","mime_type":"application/pdf","status":"pending"}})";

const QByteArray DockViewsFixture::twoSpaces =
    R"({"spaces":[{"id":"s1","name":"Household","type":"personal","role":null,"can_upload":true,)"
    R"("colour":["#52B898"],"active":true},{"id":"s2","name":"Work","type":"team","role":null,)"
    R"("can_upload":true,"colour":["#165AA0"],"active":true}]})";

void DockViewsFixture::initTestCase() {
    // The fixture hands window ids to the X server and drives the pointer with xdotool, so another
    // platform plugin would make the geometry and input helpers meaningless.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    registerApplicationFonts();
    // This directory serves the whole test class, so files made by one test are still there for
    // the next.
    QVERIFY(m_files.isValid());
    const QString dir = qEnvironmentVariable("DROPVANE_SCREENSHOTS", QCoreApplication::applicationDirPath() +
                                                                         QStringLiteral("/screenshots"));
    QVERIFY(QDir().mkpath(dir));
    m_shots.setPath(dir);
    qInfo("screenshots in %s", qPrintable(m_shots.absolutePath()));
}

void DockViewsFixture::init() {
    m_app = std::make_unique<SessionQueueFixture>();
    m_drags = std::make_unique<FakeGlobalDragMonitor>();
    m_screen = std::make_unique<QtDockScreen>();
    m_source = std::make_unique<QProcess>();
    // The previous panel went away with its controller, so the pointer to it must not survive into
    // this test.
    m_panel = nullptr;
    // Parks the pointer near the corner; left where the last test put it, it could hover over the
    // new dock.
    QCursor::setPos(5, 5);
}

void DockViewsFixture::cleanup() {
    // The button state belongs to the X server and outlives the test: a dragTo without release
    // leaves button 1 pressed, which would spoil the next test's clicks.
    if (haveXdotool()) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    }
    if (m_source->state() != QProcess::NotRunning) {
        m_source->kill();
        m_source->waitForFinished(3000);
    }
    // The controller holds references to the drag monitor, the screen and the stores, so it goes
    // before all of them.
    m_dock.reset();
    m_x11Drags.reset();
    if (m_app->queue) {
        // Held answers would leave coroutines waiting on a destroyed transport:
        // answer at once from now on and let the held ones go.
        m_app->network->handle("POST", "/api/v1/uploads", [](const FakeHttpTransport::Sent &) {
            return FakeAnswer::json(201, uploaded);
        });
        QTRY_VERIFY_WITH_TIMEOUT(releaseHeld(), 20000);
    }
    // The upload manager and the session may use m_loopback without owning it, so the stores go
    // first, then the transport, then the service it talks to, and last the service's data
    // directory.
    m_app.reset();
    m_loopback.reset();
    m_service.reset();
    m_serviceData.reset();
}

// The answer waits until releaseAll lets it go and then counts as a success, so a held upload ends
// as sent, not as failed.
FakeAnswer DockViewsFixture::held() {
    FakeAnswer answer = FakeAnswer::json(201, uploaded);
    answer.held = true;
    return answer;
}

// Every name gets the same PDF header whatever its suffix, and an existing file is overwritten.
// The URL is returned even if the file could not be opened.
QUrl DockViewsFixture::file(const QString &name) {
    const QString path = m_files.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write("%PDF-1.4\n");
    }
    return QUrl::fromLocalFile(path);
}

void DockViewsFixture::answerUploadsByName() {
    m_app->network->handle("POST", "/api/v1/uploads", [](const FakeHttpTransport::Sent &sent) {
        // Matches the start of the file name in the raw multipart body:
        // "done-lease-contract-2026.pdf" succeeds, while a name with "done" further in would be
        // held.
        if (sent.body.contains("filename=\"done")) {
            return FakeAnswer::json(201, uploaded);
        }
        if (sent.body.contains("filename=\"broken")) {
            return FakeAnswer::json(500, "{}");
        }
        return held();
    });
}

// Relies on answerUploadsByName having been installed. The first batch yields one success, one
// failure and one held upload; none of the four later names begins with "done" or "broken", so
// each of those is held once it is sent.
void DockViewsFixture::fillQueueInEveryState() {
    m_app->queue->enqueue(
        {file("done-lease-contract-2026.pdf"), file("broken-phone-bill.pdf"), file("holiday-photos.zip")});
    QTRY_COMPARE(m_app->queue->completedCount(), 1);
    m_app->queue->enqueue({file("Scan 14 March insurance certificate with a very long name.pdf"),
                           file("receipt.png"), file("passport.jpg"), file("notes.txt")});
}

// Meant to be polled: the queue is asked right after the release, when the answers may not have
// been processed yet, and an upload started afterwards may be held in turn.
bool DockViewsFixture::releaseHeld() {
    m_app->network->releaseAll();
    return !m_app->queue->isBusy();
}

// The account, its token and the saved account list are all put in place before showDock starts
// the session. Returns false at the first step that fails, and then menu and popover may be unset.
// On success both are set and the popover is still closed.
bool DockViewsFixture::showSignedInDropper(QQuickItem *&menu, QQuickWindow *&popover, bool twoAccounts) {
    startService(); // its "tok" belongs to a user of its own
    devservice::AccountsStore &accounts = m_service->accounts();
    if (!devservice::seedDemoAccount(accounts)) {
        return false;
    }
    m_demoId = accounts.userByEmail(QLatin1String(devservice::DemoAccount::Email))->id;
    devservice::SpaceRecord work;
    work.id = QStringLiteral("demo-work");
    work.name = QStringLiteral("Work");
    work.type = QStringLiteral("shared");
    work.canUpload = true;
    work.colour = QStringList{QStringLiteral("#165AA0")};
    work.active = true;
    if (!accounts.addSpace(m_demoId, work) || !accounts.storeToken(m_demoId, "demo-tok")) {
        return false;
    }
    QList<Account> signedIn{{m_demoId, QString::fromLatin1(devservice::DemoAccount::Name),
                             QString::fromLatin1(devservice::DemoAccount::Email)}};
    // The keychain gets the same token the service stored for this user, under a key made from the
    // user's id; a mismatch would have the service refuse the session's requests.
    m_app->keychain->save("demo-tok", SessionStore::tokenKey(m_demoId));
    if (twoAccounts) {
        const std::optional<qint64> other = accounts.createUser("Other", "other@example.org");
        if (!other || !accounts.storeToken(*other, "tok2")) {
            return false;
        }
        m_otherId = *other;
        signedIn.append({m_otherId, "Other", "other@example.org"});
        m_app->keychain->save("tok2", SessionStore::tokenKey(m_otherId));
    }
    m_app->defaults->setData("accounts", Account::encodeList(signedIn));
    // A borrowed pointer, set before the session starts so that its requests reach the devservice.
    // startService must have created the transport by now.
    m_app->sessionNetwork = m_loopback.get();
    // Passes false for signedIn because the session is to come up from the accounts stored above.
    if (!showDock(Edge::right, false)) {
        return false;
    }
    m_app->session->setDiagnosticSink([](const QString &line) { qInfo("session: %s", qPrintable(line)); });
    // The start-up refresh lands first, so that what a test counts later is
    // what its own clicks asked for (a slow build saw its spaces request late).
    if (!QTest::qWaitFor([this] { return m_app->session->selectedSpaceId().has_value(); }, 10000)) {
        return false;
    }
    // showDock returned with the dock standing as a tab, so one toggle opens the dropper.
    m_dock->toggle();
    if (!QTest::qWaitFor([this] { return standsAt(Mode::dropper); }, 5000)) {
        return false;
    }
    QQuickItem *pane = find(m_panel->rootView(), "dropper");
    // The lambda assigns the caller's menu on each try, so the wait ends with the item already
    // handed out.
    if (!pane || !QTest::qWaitFor([&] { return (menu = named(pane, "accountMenu")) != nullptr; }, 5000)) {
        return false;
    }
    popover = menu->findChild<QQuickWindow *>(QStringLiteral("popover"));
    return popover && !popover->isVisible();
}

QList<QByteArray> DockViewsFixture::accountRequests() const {
    QList<QByteArray> paths;
    for (const auto &request : m_service->requests()) {
        if (request.path() == "/api/v1/user" || request.path() == "/api/v1/spaces") {
            paths.append(request.path());
        }
    }
    return paths;
}

// Clearing the log first makes the count of two belong to this click alone. The service has then
// seen the requests, but their answers may still be on the way, hence the last pause.
void DockViewsFixture::openPopover(QQuickItem *menu, QQuickWindow *popover) {
    m_service->clearRequests();
    clickItem(menu);
    QTRY_VERIFY_WITH_TIMEOUT(popover->isExposed(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(accountRequests().size(), 2, 10000);
    QTest::qWait(300);
}

void DockViewsFixture::clickItem(QQuickItem *item) {
    // At a ratio of 2, an item of 40 by 20 at global (100, 50) has its centre at (120, 60) and is
    // clicked at device pixel (240, 120). The short sleep lets the window handle the motion before
    // the press.
    const QPoint centre =
        toDevice(item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep", "0.1", "click",
             "1"});
}

// Searches depth first, the item itself included, and returns the first match even if it is
// hidden. The item must not be null.
QQuickItem *DockViewsFixture::named(QQuickItem *item, const char *objectName) {
    if (item->objectName() == QLatin1String(objectName)) {
        return item;
    }
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = named(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

QQuickItem *DockViewsFixture::rowInState(QQuickItem *item, const QString &state) {
    if (item->property("itemState").toString() == state && item->isVisible()) {
        return item;
    }
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = rowInState(child, state)) {
            return found;
        }
    }
    return nullptr;
}

bool DockViewsFixture::showDock(Edge edge, bool signedIn, bool realDrags) {
    // Comes before the controller is built, because the session and queue are dereferenced for it
    // below.
    m_app->start(signedIn);
    if (realDrags) {
        m_x11Drags = std::make_unique<X11GlobalDragMonitor>();
    }
    // The cast gives both branches the base type, so this binds to one of the two monitors.
    GlobalDragMonitor &drags = realDrags ? *m_x11Drags : static_cast<GlobalDragMonitor &>(*m_drags);
    // The factory reads m_dock when it is called, so it must not run before make_unique has
    // returned and been assigned; the panel would otherwise get a null controller.
    m_dock = std::make_unique<DockPanelController>(DockPanelController::Dependencies{
        *m_app->defaults, *m_app->session, *m_app->queue, drags, *m_screen, *m_app->clock, [this] {
            auto panel = std::make_unique<QuickDockPanel>(
                QuickDockPanel::Stores{m_dock.get(), m_app->queue.get(), m_app->session.get()},
                *m_app->clock);
            m_panel = panel.get();
            return panel;
        }});
    m_dock->setEdge(edge);
    m_dock->show();
    if (!m_panel || !m_panel->rootView()) {
        return false;
    }
    const bool exposed = QTest::qWaitFor([this] { return m_panel->window()->isExposed(); }, 5000);
    return exposed && QTest::qWaitFor([this] { return standsAt(Mode::tab); }, 5000);
}

// Compares what the X server reports with the frame expected for the mode, exactly and in device
// pixels, so a move that Qt has requested but the server has not yet carried out does not count.
bool DockViewsFixture::standsAt(Mode mode) const {
    return serverGeometry(m_panel->window()->winId()) ==
           toDevice(QuickDockPanel::topDownGeometry(m_dock->frameFor(mode)));
}

qreal DockViewsFixture::ratio() const {
    return m_panel ? m_panel->window()->devicePixelRatio() : 1.0;
}
QRect DockViewsFixture::globalRect(QQuickItem *item) {
    return QRectF(item->mapToGlobal(QPointF(0, 0)), item->size()).toRect();
}
QImage DockViewsFixture::screenPixels(const QRect &logical) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, logical.x(), logical.y(), logical.width(), logical.height())
        .toImage();
}
QPoint DockViewsFixture::toDevice(QPoint logical) const {
    return (QPointF(logical) * ratio()).toPoint();
}
// Scales the corner and the size separately, each rounded: at 1.5, a width of 33 becomes 49.5 and
// then 50.
QRect DockViewsFixture::toDevice(QRect logical) const {
    return QRect(toDevice(logical.topLeft()), (QSizeF(logical.size()) * ratio()).toSize());
}
// Rounds, so it does not always invert toDevice: at a ratio of 2, device 101 becomes 51, which
// maps back to 102.
int DockViewsFixture::toLogical(int device) const {
    return int(std::lround(device / ratio()));
}

QImage DockViewsFixture::grab(const QString &name) {
    QQuickWindow *window = m_panel->window();
    QImage shot = window->grabWindow();
    if (!shot.isNull()) {
        // Each arg fills the lowest marker left, so the suffix lands before the ratio: "tab" with
        // suffix "-dark" at ratio 2 is saved as "tab-dark-x2.png".
        const QString path = m_shots.filePath(QStringLiteral("%1%3-x%2.png")
                                                  .arg(name)
                                                  .arg(window->devicePixelRatio())
                                                  .arg(qEnvironmentVariable("DROPVANE_SCREENSHOT_SUFFIX")));
        if (!shot.save(path)) {
            qWarning("could not save %s", qPrintable(path));
        }
    }
    return shot;
}

void DockViewsFixture::startService() {
    m_serviceData = std::make_unique<QTemporaryDir>();
    m_service = std::make_unique<devservice::DevService>(m_serviceData->path());
    QVERIFY(m_service->listen());
    m_service->addToken("tok");
    m_loopback = std::make_unique<LoopbackTransport>(m_service->baseUrl());
    m_app->manager = std::make_unique<UploadManager>(*m_loopback, *m_app->netMonitor, *m_app->clock);
}

// qSkip only records the skip, so the caller must return when this is false. The QSKIP macro would
// not compile here, as it contains a return without a value.
bool DockViewsFixture::dragPreconditions() {
    if (!haveXdotool()) {
        QTest::qSkip("xdotool is missing (run scripts/install-deps)", __FILE__, __LINE__);
        return false;
    }
    if (QStringLiteral(DROPVANE_GI_PYTHON).isEmpty()) {
        QTest::qSkip("no python3 with the GTK 3 bindings (run scripts/install-deps)", __FILE__, __LINE__);
        return false;
    }
    return true;
}

std::optional<QPoint> DockViewsFixture::startSource(const QStringList &paths) {
    for (const QString &path : paths) {
        if (!QFile::exists(path)) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) {
                f.write("%PDF-1.4\n");
            }
        }
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    m_source->setProcessEnvironment(env);
    m_source->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_source->start(QStringLiteral(DROPVANE_GI_PYTHON),
                    QStringList{QStringLiteral(DROPVANE_GTK_DRAG_SOURCE), QStringLiteral("file")} + paths);
    if (!m_source->waitForStarted(5000)) {
        return std::nullopt;
    }
    QElapsedTimer clock;
    clock.start();
    // Under a window manager "focus in" may come first.
    while (clock.elapsed() < 10000 && m_source->state() == QProcess::Running) {
        // Drains every buffered line before waiting again, since waitForReadyRead reports only new
        // data. A line such as "ready 120 80" yields the point (120, 80).
        while (m_source->canReadLine()) {
            const QList<QByteArray> words = m_source->readLine().trimmed().split(' ');
            if (words.size() == 3 && words.at(0) == "ready") {
                return QPoint(words.at(1).toInt(), words.at(2).toInt());
            }
        }
        m_source->waitForReadyRead(200);
    }
    return std::nullopt;
}

// The whole gesture is one xdotool command line that is still playing when this returns. The
// caller must keep tool alive and let the event loop turn until it ends.
void DockViewsFixture::dragTo(QProcess &tool, QPoint from, QPoint to, bool release) {
    auto at = [](QPoint p) {
        return QStringList{"mousemove", QString::number(p.x()), QString::number(p.y())};
    };
    QStringList args = at(from) + QStringList{"sleep", "0.1", "mousedown", "1", "sleep", "0.1"};
    // Two short steps while still near the press let the source recognise a drag before the
    // pointer travels on.
    args += at(from + QPoint(4, 0)) + QStringList{"sleep", "0.05"};
    args += at(from + QPoint(16, 4)) + QStringList{"sleep", "0.3"};
    const QPoint start = from + QPoint(16, 4);
    for (int i = 1; i <= 12; ++i) {
        // Multiplies before dividing, so rounding does not add up and step 12 lands exactly on the
        // target. From (116, 104) to (356, 224), step 1 is (136, 114).
        args += at(start + (to - start) * i / 12) + QStringList{"sleep", "0.05"};
    }
    // Small moves on the target, as a hand would make; the drop target answers each.
    args += at(to + QPoint(1, 1)) + QStringList{"sleep", "0.1"};
    args += at(to) + QStringList{"sleep", "0.2"};
    if (release) {
        args += QStringList{"mouseup", "1"};
    }
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), args);
    QVERIFY(tool.waitForStarted(5000));
}

// A failed check returns from this function only; a test that must stop there has to ask
// QTest::currentTestFailed itself.
void DockViewsFixture::xdotool(const QStringList &args) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), args);
    QVERIFY(tool.waitForStarted(5000));
    QTRY_VERIFY2_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, "xdotool hung", 20000);
    QCOMPARE(tool.exitCode(), 0);
}

} // namespace dropvane::test
