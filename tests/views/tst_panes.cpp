// The dropper's panes on the real stores (in-memory doubles, virtual time):
// what each state of the session, the queue and the dock shows, what the
// controls call, and the account menu's popover window.
#include "RecordingAsker.h"
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "ViewHarness.h"
#include "dock/DockPanelController.h"
#include "dock/ServiceLinks.h"
#include "platform/GlobalDragMonitor.h"
#include "service/AppConfig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Edge = DockPanelController::Edge;
using Mode = DockPanelController::Mode;

namespace {

// The parts of a space that tests vary; spacesJson fixes the rest. As an aggregate with a default
// for canUpload, {"s1", "Household"} makes a space that takes uploads and {"s2", "Archive", false}
// a view-only one.
struct SpaceJson {
    QString id;
    QString name;
    bool canUpload = true;
};

// Builds the body answered to GET /api/v1/spaces. The entries share one type, a null role, one
// colour and active true, so tests can tell spaces apart by id, name and can_upload alone. An
// empty list gives an empty array, not a missing key.
QByteArray spacesJson(const QList<SpaceJson> &spaces) {
    QJsonArray array;
    for (const SpaceJson &s : spaces) {
        array.append(QJsonObject{{"id", s.id},
                                 {"name", s.name},
                                 {"type", "personal"},
                                 {"role", QJsonValue::Null},
                                 {"can_upload", s.canUpload},
                                 {"colour", QJsonArray{"#52B898"}},
                                 {"active", true}});
    }
    return QJsonDocument(QJsonObject{{"spaces", array}}).toJson();
}

// Builds the body answered to GET /api/v1/user. The name is fixed to "A", so a test recognises the
// account by its id or e-mail.
QByteArray userJson(qint64 id, const QString &email) {
    return QJsonDocument(QJsonObject{{"user", QJsonObject{{"id", id}, {"name", "A"}, {"email", email}}}})
        .toJson();
}

// One reply serves all uploads, whatever file was sent, so its filename and size say nothing about
// a row. The two raw literals are joined by the compiler into a single JSON text.
const QByteArray uploaded = R"({"message":"ok","upload":{"id":"u","filename":"a.pdf","size":1,)"
                            R"("size_formatted":"1 B","mime_type":"application/pdf","status":"pending"}})";

// A named item of the visual tree (delegates are not QObject children of their view).
QQuickItem *find(QQuickItem *root, const char *name) {
    // A null root gives null, so nested calls such as find(find(pane, "accountMenu"), "emailLine")
    // end in null when the outer item is missing.
    if (!root) {
        return nullptr;
    }
    // Direct children are compared before any of them is searched, so a direct child wins over a
    // deeper item of the same name.
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == QLatin1String(name)) {
            return child;
        }
    }
    // Below the first level the search goes depth first: the first branch holding the name wins,
    // even if a later branch has it higher up. Where names may repeat, start from a narrower root,
    // as signInStates does.
    for (QQuickItem *child : children) {
        if (QQuickItem *found = find(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Whether an item and all its ancestors are visible.
bool shown(QQuickItem *item) {
    // A missing item counts as not shown, so !shown(...) passes both for a hidden item and for one
    // that was never made. Tests that require the item to be absent check !find(...) instead.
    // Opacity plays no part: a fully transparent item is still visible to Qt Quick.
    return item && item->isVisible();
}

// The row of a list at `index`, when the list has made it.
QQuickItem *rowAt(QQuickItem *list, int index) {
    // Stays null when the list has no delegate for the index, as is usual for rows far out of
    // view; inside() takes that null as not inside.
    QQuickItem *row = nullptr;
    // Called by name through the meta-object, because the list's C++ class is not part of Qt's
    // public API.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
    return row;
}

// Whether the whole of `item` shows inside `view` (a list or a scroll area).
bool inside(QQuickItem *item, QQuickItem *view) {
    // Null means not inside, so !inside(rowAt(list, 19), list) holds both for a row scrolled out
    // of sight and for one the list has not created.
    if (!item || !view) {
        return false;
    }
    // Mapping to the view's own coordinates takes the scroll position into account; the item's y
    // alone would be its place in the content.
    const QRectF at = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
    // Half a pixel of tolerance at both ends absorbs fractional layout positions. The horizontal
    // extent is not looked at.
    return at.top() >= -0.5 && at.bottom() <= view->height() + 0.5;
}

// Gives the full path for a picture and makes its directory on the way. DROPVANE_SCREENSHOTS names
// the directory; unset, it is "screenshots" beside the test program. The result of mkpath is not
// checked here: callers verify that saving the picture worked.
QString screenshotPath(const QString &name) {
    const QString dir = qEnvironmentVariable("DROPVANE_SCREENSHOTS", QCoreApplication::applicationDirPath() +
                                                                         QStringLiteral("/screenshots"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

} // namespace

// Qt Test runs init and cleanup around each test function, and around each data row of it, so
// stores, dock and view are new every time. m_links and m_files live as long as the test object
// and are shared by all tests.
class TestPanes : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionQueueFixture> m_app;
    // The dock is built on references to this and to m_screen, so both must outlive m_dock.
    // cleanup leaves them in place and init replaces them when no dock exists any more.
    std::unique_ptr<FakeGlobalDragMonitor> m_drags;
    std::unique_ptr<FakeDockScreen> m_screen;
    // Null until startStores has run, which is how dropper knows whether the stores still have to
    // be started.
    std::unique_ptr<DockPanelController> m_dock;
    std::unique_ptr<ViewHarness> m_views;
    // Records the pages opened through ServiceLinks, such as the dashboard and the inbox. The
    // sign-in page goes to m_app->workspace instead, so a test must look at the recorder that fits
    // the link.
    RecordingWorkspace m_links;
    // Removed with its files when the test object goes. File names recur from test to test and
    // data row to data row, in this same directory.
    QTemporaryDir m_files;

    // Starts session and queue, then the dock on top of them. Anything the session should find at
    // its start, such as stored accounts or network answers, has to be set up before this call.
    void startStores(bool signedIn) {
        // False adds no account here, but does not force a signed-out session: accounts and tokens
        // a test has stored beforehand still sign it in.
        m_app->start(signedIn);
        // The dock gets the same clock as its fake panels, so advancing m_app->clock moves both.
        // The last entry is a factory that captures this and reads m_app when it is called, so
        // m_app must still exist then.
        m_dock = std::make_unique<DockPanelController>(DockPanelController::Dependencies{
            *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock,
            [this] { return std::make_unique<FakeDockPanel>(*m_app->clock); }});
        m_dock->show();
        settle();
    }

    // Loads the dropper and returns its root item, or null on a load error. If a test has already
    // called startStores, that start stands and signedIn has no effect here.
    QQuickItem *dropper(bool signedIn = true, int height = 700) {
        if (!m_dock) {
            startStores(signedIn);
        }
        // The height goes into the QML text as well as the window size, so the pane fills its
        // window exactly and scene coordinates match pane coordinates.
        const QByteArray qml = "DropperPane { width: 290; height: " + QByteArray::number(height) + " }";
        // The three stores reach the QML by name as plain QObject pointers. The view does not keep
        // them alive, hence the order in cleanup.
        QQuickItem *pane = m_views->load(qml, QSize(290, height),
                                         {{"dock", QVariant::fromValue<QObject *>(m_dock.get())},
                                          {"session", QVariant::fromValue<QObject *>(m_app->session.get())},
                                          {"queue", QVariant::fromValue<QObject *>(m_app->queue.get())}});
        // The load errors are printed here because the caller sees just a null pane, whose later
        // find calls all return null.
        if (!pane) {
            qWarning() << m_views->errors();
        }
        return pane;
    }

    // Writes a small file and returns its URL. The content is "%PDF" whatever the extension, so
    // a.pdf and c.mp4 differ in name alone.
    QUrl file(const QString &name) { return QUrl::fromLocalFile(writeFile(m_files, name, "%PDF")); }

    // A failed QVERIFY in this helper marks the test as failed but returns from the helper only;
    // the calling test goes on with its next line.
    void clickOn(QQuickItem *item, QPointF at = {}) {
        QVERIFY(item);
        // A null point stands for the middle of the item. An explicit (0, 0) is null too and so
        // also clicks the middle; use a small offset to hit the corner.
        if (at.isNull()) {
            at = QPointF(item->width() / 2, item->height() / 2);
        }
        // The click goes to the window at a scene position, not straight to the item, so it takes
        // the same way as a real one: a disabled item or one covered by another does not get it.
        QTest::mouseClick(item->window(), Qt::LeftButton, {}, item->mapToScene(at).toPoint());
    }

    // Clicks a row of the popover once the window is up and its column laid out
    // (a row below the first one then sits lower than 0).
    void clickRow(QWindow *window, QQuickItem *row) {
        QVERIFY(row);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The first row sits at y 0 for good and would time out here, so this helper suits the
        // rows below it.
        QTRY_VERIFY(row->y() > 0);
        // The point is 40 in and 10 down from the row's corner, not its middle.
        QTest::mouseClick(window, Qt::LeftButton, {}, row->mapToScene({40, 10}).toPoint());
    }

    // The popover is a window of its own, out of reach of find on the pane, so the application's
    // windows are searched by object name. A hidden popover is found as well; callers check
    // isVisible themselves. Null when it has not been created.
    QWindow *popover() const {
        for (QWindow *window : QGuiApplication::allWindows()) {
            if (window->objectName() == QLatin1String("popover")) {
                return window;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    // No dock or view is made yet, which leaves a test room to set answers and accounts first.
    // startStores and dropper do the rest.
    void init() {
        m_app = std::make_unique<SessionQueueFixture>();
        // Uploads succeed by default. A test that wants them to stay unfinished sets a held answer
        // for the same method and path.
        m_app->network->answer("POST", "/api/v1/uploads", FakeAnswer::json(201, uploaded));
        m_drags = std::make_unique<FakeGlobalDragMonitor>();
        m_screen = std::make_unique<FakeDockScreen>();
        m_views = std::make_unique<ViewHarness>();
        // The recorder outlives a single test, so links opened by the one before would otherwise
        // show up in this one.
        m_links.opened.clear();
        ServiceLinks::setWorkspace(&m_links);
    }
    // Takes things down from the top: the view first, since its bindings read the dock and the
    // stores, then the dock, which holds references into m_app, and m_app last. Another order
    // would leave references to destroyed objects.
    void cleanup() {
        ServiceLinks::setWorkspace(nullptr);
        m_views.reset();
        m_dock.reset();
        m_app.reset();
    }

    // MARK: the dropper

    void signedOutShowsOnlyTheSignInPane() {
        // The parts for a signed-in user must be missing from the tree altogether, not just
        // hidden, hence !find rather than !shown for them.
        QQuickItem *pane = dropper(false);
        QVERIFY(pane);
        QVERIFY(shown(find(pane, "header")));
        QTRY_VERIFY(shown(find(pane, "signInPane")));
        QVERIFY(!find(pane, "signedIn"));
        QVERIFY(!find(pane, "zone"));
        // Drops are declined: the drop target is off.
        QCOMPARE(find(pane, "dropArea")->isEnabled(), false);
        // The logo opens the dashboard without an e-mail.
        clickOn(find(pane, "logo"));
        // No argument here, as nobody is signed in; linksOpenTheServicePages checks the same logo
        // with the account's e-mail.
        QCOMPARE(m_links.opened, QList<QUrl>{AppConfig::dashboardURL()});
    }

    // With nothing queued, the summary and the list may exist but must not show, while the sign-in
    // pane must not exist at all.
    void emptyQueueHasNoSummaryAndNoList() {
        QQuickItem *pane = dropper();
        QTRY_VERIFY(shown(find(pane, "signedIn")));
        QVERIFY(!find(pane, "signInPane"));
        QVERIFY(!shown(find(pane, "summary")));
        QVERIFY(!shown(find(pane, "list")));
        QQuickItem *signedIn = find(pane, "signedIn");
        QQuickItem *inbox = find(pane, "inbox");
        // With no list to take up the room, the inbox button still ends exactly at the bottom of
        // the signed-in part.
        QCOMPARE(inbox->y() + inbox->height(), signedIn->height());
        QVERIFY(find(pane, "dropArea")->isEnabled());
    }

    // The columns are the files dropped, whether their uploads are held unanswered, the summary
    // expected, and whether the clear button shows, which needs at least one finished row.
    void summaryStates_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("holdUploads");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("clearShown");
        QTest::newRow("only waiting or uploading")
            << QStringList{"a.pdf", "b.pdf", "c.pdf", "d.pdf"} << true << "0 of 4 sent" << false;
        // The two PDFs are answered with success and the .mp4 fails, which gives 2 of 3 sent and 1
        // failed. Files and server answer are the same for all three, so the name makes the
        // difference.
        QTest::newRow("mixed") << QStringList{"a.pdf", "b.pdf", "c.mp4"} << false << "2 of 3 sent, 1 failed"
                               << true;
        QTest::newRow("all sent") << QStringList{"a.pdf"} << false << "1 of 1 sent" << true;
    }
    void summaryStates() {
        QFETCH(QStringList, names);
        QFETCH(bool, holdUploads);
        QFETCH(QString, summary);
        QFETCH(bool, clearShown);
        // The held answer has to be in place before the drop; uploads already answered would count
        // as sent and the summary could not stay at "0 of 4 sent".
        if (holdUploads) {
            FakeAnswer held = FakeAnswer::json(201, uploaded);
            held.held = true;
            m_app->network->answer("POST", "/api/v1/uploads", held);
        }
        QQuickItem *pane = dropper();
        QList<QUrl> urls;
        for (const QString &name : names) {
            urls.append(file(name));
        }
        m_dock->handleDrop(urls);
        settle();
        QTRY_VERIFY(shown(find(pane, "summary")));
        QTRY_COMPARE(find(pane, "summaryText")->property("text").toString(), summary);
        QCOMPARE(shown(find(pane, "clearFinished")), clearShown);
        QVERIFY(shown(find(pane, "list")));
        QTRY_COMPARE(find(pane, "list")->property("count").toInt(), names.size());
        // Clearing removes failed rows along with sent ones: in the mixed case 2 sent and 1 failed
        // leave a count of 0, and the summary goes with the last row.
        if (clearShown) {
            clickOn(find(pane, "clearFinished"));
            QTRY_COMPARE(m_app->queue->itemCount(), 0);
            QTRY_VERIFY(!shown(find(pane, "summary")));
        }
        // Lets go of the requests still held, so that none is left pending when cleanup destroys
        // the stores. Tests that hold uploads end this way.
        m_app->network->releaseAll();
    }

    // The list's own scroll indicator: hidden while every row fits, else a bar
    // on the list's edge whose length and place follow what is shown.
    void scrollIndicatorFollowsTheList() {
        // Held uploads keep the rows unfinished while the list is measured.
        FakeAnswer held = FakeAnswer::json(201, uploaded);
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        QQuickItem *pane = dropper();
        m_dock->handleDrop(QList<QUrl>{file("first.pdf")});
        settle();
        QQuickItem *list = find(pane, "list");
        QQuickItem *bar = find(pane, "scrollIndicator");
        QVERIFY(list && bar);
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QVERIFY(shown(list));
        QVERIFY(!shown(bar));

        QList<QUrl> more;
        // Together with the first file this makes 41 rows, far more than the 700 high pane can
        // show.
        for (int i = 0; i < 40; ++i) {
            more.append(file(QStringLiteral("more-%1.pdf").arg(i)));
        }
        m_dock->handleDrop(more);
        settle();
        QTRY_COMPARE(list->property("count").toInt(), 41);
        QTRY_VERIFY(shown(bar));
        // The length follows the share in view. With rows 48 high and 8 apart, 41 rows take 41 *
        // 48 + 40 * 8 = 2288, so a list lower than 700 shows less than a third and the bar must be
        // under half its height.
        QVERIFY(bar->height() < list->height() / 2);
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtBeginning"));
        // The bar keeps a margin of 2 from the list's edges: at the top here, at the right below,
        // and at the bottom once the list is scrolled to its end.
        QTRY_COMPARE(bar->y(), list->y() + 2);
        QCOMPARE(bar->x() + bar->width(), list->x() + list->width() - 2);

        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
        QTRY_COMPARE(bar->y() + bar->height(), list->y() + list->height() - 2);
        m_app->network->releaseAll();
    }

    // Rows added to a long list come into view, so the user sees them start:
    // one row, or as many of a batch as fit, its first at least; also when the
    // user had scrolled back up.
    void addedRowsComeIntoView_data() {
        // The columns are how many rows are added to the 20 already there, whether the list was
        // scrolled by hand-like calls first, and the picture to save; an empty name saves none.
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("scrolledUp");
        QTest::addColumn<QString>("picture");
        QTest::newRow("one row") << 1 << false << "dropper-new-row-in-long-list.png";
        QTest::newRow("a batch") << 12 << false << "dropper-new-batch-in-long-list.png";
        QTest::newRow("after scrolling up") << 1 << true << "";
    }
    void addedRowsComeIntoView() {
        QFETCH(int, added);
        QFETCH(bool, scrolledUp);
        QFETCH(QString, picture);
        FakeAnswer held = FakeAnswer::json(201, uploaded);
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        QQuickItem *pane = dropper();
        QList<QUrl> earlier;
        // These take indexes 0 to 19, so the first row added later is index 20.
        for (int i = 0; i < 20; ++i) {
            earlier.append(file(QStringLiteral("earlier-%1.pdf").arg(i)));
        }
        m_dock->handleDrop(earlier);
        settle();
        QQuickItem *list = find(pane, "list");
        QTRY_COMPARE(list->property("count").toInt(), 20);
        // Going to the end and back leaves the list at its top after having been moved, unlike the
        // other rows of data, where it has not been moved at all.
        if (scrolledUp) {
            QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
            QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtBeginning"));
        }
        QTRY_VERIFY(inside(rowAt(list, 0), list));
        QVERIFY(!inside(rowAt(list, 19), list)); // a long list: its end is out of sight

        QList<QUrl> later;
        for (int i = 0; i < added; ++i) {
            later.append(file(QStringLiteral("later-%1.pdf").arg(i)));
        }
        m_dock->handleDrop(later);
        settle();
        QTRY_COMPARE(list->property("count").toInt(), 20 + added);
        // Row 20 is the first one added. In the batch case it must show even though all 12 may not
        // fit.
        QTRY_VERIFY(inside(rowAt(list, 20), list));
        // The rows of the batch that fit show with it, none of the earlier ones below them.
        QVERIFY(inside(rowAt(list, 21 < 20 + added ? 21 : 20), list));
        if (!picture.isEmpty()) {
            // Real time, not the virtual clock: the view gets a moment to finish drawing before
            // the picture is taken.
            QTest::qWait(100);
            QVERIFY(m_views->window()->grabWindow().save(screenshotPath(picture)));
        }
        m_app->network->releaseAll();
    }

    // Once the user moves the list (the wheel), it stays where they put it,
    // also when its height changes afterwards.
    void listMovedByTheUserStaysPut() {
        FakeAnswer held = FakeAnswer::json(201, uploaded);
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        QQuickItem *pane = dropper();
        QList<QUrl> urls;
        for (int i = 0; i < 20; ++i) {
            urls.append(file(QStringLiteral("row-%1.pdf").arg(i)));
        }
        // Two drops are needed: the second adds row 20 to a list that is already long, which
        // brings the list down to its end and gives the wheel something to scroll back from.
        m_dock->handleDrop(urls);
        settle();
        m_dock->handleDrop(QList<QUrl>{file("later.pdf")});
        settle();
        QQuickItem *list = find(pane, "list");
        QTRY_VERIFY(inside(rowAt(list, 20), list));
        // The list must have come to rest first, or its own scrolling to the new row could mix
        // with the wheel's.
        QTest::qWait(100);
        const QPointF over = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
        // An angle delta of 120 is one notch of a usual wheel, so this is three notches; positive
        // means away from the user, which scrolls the content back up. The pixel delta is left
        // empty, as with a plain mouse.
        QWheelEvent wheel(over, m_views->window()->mapToGlobal(over), QPoint(), QPoint(0, 3 * 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(m_views->window(), &wheel);
        QTRY_VERIFY(!inside(rowAt(list, 20), list));
        // The wheel may leave the list gliding. Reading contentY before it rests would record a
        // place it is still leaving.
        QTRY_VERIFY(!list->property("moving").toBool());
        const qreal put = list->property("contentY").toReal();
        // A change of height could make the list position itself again, for instance to bring the
        // last row back into view.
        pane->setHeight(pane->height() - 30);
        // A fixed wait, since there is no event to wait for when nothing should change; comparing
        // at once would pass before a late move.
        QTest::qWait(100);
        QCOMPARE(list->property("contentY").toReal(), put);
        m_app->network->releaseAll();
    }

    // Shown anew (the dock opened again, by the drop itself on the tab), the
    // list starts at the first row still to be sent, or at its last row.
    void listShownAnewStartsWhereSendingGoesOn_data() {
        QTest::addColumn<bool>("finished");
        QTest::newRow("a row still waiting") << false;
        QTest::newRow("every row finished") << true;
    }
    void listShownAnewStartsWhereSendingGoesOn() {
        QFETCH(bool, finished);
        // The stores start without a view and the files are queued in that state, so the list
        // first appears with its rows already there.
        startStores(true);
        QList<QUrl> earlier;
        for (int i = 0; i < 20; ++i) {
            earlier.append(file(QStringLiteral("earlier-%1.pdf").arg(i)));
        }
        m_app->queue->enqueue(earlier);
        // The first 20 must be through before the answer is swapped, or some of them could be held
        // too and the first waiting row would not be index 20.
        QTRY_COMPARE(m_app->queue->completedCount(), 20);
        if (!finished) {
            FakeAnswer held = FakeAnswer::json(201, uploaded);
            held.held = true;
            m_app->network->answer("POST", "/api/v1/uploads", held);
        }
        m_app->queue->enqueue({file("later.pdf"), file("later-too.pdf")});
        settle();
        // Held, the two later uploads keep the queue busy; answered, they leave it idle. Either
        // way the state is reached before the view is loaded.
        QTRY_COMPARE(m_app->queue->isBusy(), !finished);
        QQuickItem *pane = dropper();
        QQuickItem *list = find(pane, "list");
        QTRY_COMPARE(list->property("count").toInt(), 22);
        // The later files are rows 20 and 21. While they wait, the first unsent row is 20; with
        // everything finished, the last row, 21, is the one to show.
        QTRY_VERIFY(inside(rowAt(list, finished ? 21 : 20), list));
        QVERIFY(!inside(rowAt(list, 0), list));
        m_app->network->releaseAll();
    }

    // However low the dropper (the 80 % of a screen of little logical height:
    // 1280 x 800 at scale 2, 1920 x 1080 at 250 %, less), nothing stands on
    // anything else: the list gives up its rows first, down to three, the drop
    // zone lowers to its compact height, then the part below the header
    // scrolls, its list reaching down to the visible edge, and everything can
    // be reached.
    void lowDropperScrollsRatherThanOverlaps_data() {
        // The columns are the height of the dropper, the number of rows queued, and whether the
        // part below the header then has to scroll.
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("1280 x 800 at 2, empty: the zone lowers") << 300 << 0 << false;
        QTest::newRow("1280 x 800 at 2, 3 rows") << 300 << 3 << true;
        QTest::newRow("1920 x 1080 at 250 %, 3 rows") << 326 << 3 << true;
        QTest::newRow("1920 x 1080 at 250 %, 30 rows") << 326 << 30 << true;
        QTest::newRow("lower still, empty") << 240 << 0 << true;
        QTest::newRow("high enough when empty") << 360 << 0 << false;
        QTest::newRow("high enough for one row") << 480 << 30 << false;
        QTest::newRow("high") << 700 << 30 << false;
    }
    // Checks one height and row count in three steps: the parts are in order without overlap, the
    // list and drop zone keep their least heights, and the inbox button can be reached by
    // scrolling and by keyboard.
    void lowDropperScrollsRatherThanOverlaps() {
        QFETCH(int, height);
        QFETCH(int, rows);
        QFETCH(bool, scrolls);
        FakeAnswer held = FakeAnswer::json(201, uploaded);
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        QQuickItem *pane = dropper(true, height);
        QList<QUrl> urls;
        for (int i = 0; i < rows; ++i) {
            urls.append(file(QStringLiteral("row-%1.pdf").arg(i)));
        }
        // With no rows, summary and list are not shown, so they are neither waited for here nor
        // added to the parts below.
        if (rows > 0) {
            m_dock->handleDrop(urls);
            settle();
            QTRY_COMPARE(find(pane, "list")->property("count").toInt(), rows);
        }
        QTRY_VERIFY(shown(find(pane, "signedIn")));
        QTest::qWait(50);

        // Top to bottom, each part below the one before it.
        QList<QQuickItem *> parts{find(pane, "header"), find(pane, "accountMenu"), find(pane, "zone")};
        if (rows > 0) {
            parts << find(pane, "summary") << find(pane, "list");
        }
        parts << find(pane, "inbox");
        // Starts just above the pane, so a header at 0 passes. After each part it holds that
        // part's lower edge, which the next one may not rise above by more than half a pixel.
        qreal above = -1;
        for (QQuickItem *part : parts) {
            QVERIFY(part);
            // The parts have different parents, so their y values cannot be compared until they
            // are all in the pane's coordinates.
            const QRectF at = part->mapRectToItem(pane, QRectF(0, 0, part->width(), part->height()));
            QVERIFY2(at.top() >= above - 0.5, qPrintable(QStringLiteral("%1 at %2, above it up to %3")
                                                             .arg(part->objectName())
                                                             .arg(at.top())
                                                             .arg(above)));
            // A part squeezed to nothing would pass the order check, so each must have some
            // height.
            QVERIFY(at.height() > 0);
            above = at.bottom();
        }
        QQuickItem *scroller = find(pane, "scroller");
        QVERIFY(scroller);
        QCOMPARE(scroller->property("interactive").toBool(), scrolls);
        QCOMPARE(shown(find(pane, "cardScrollIndicator")), scrolls);
        QQuickItem *zone = find(pane, "zone");
        // Whatever the dropper's height, the zone stays between its compact height and 140.
        QVERIFY(zone->height() >= zone->property("compactHeight").toReal() - 0.5 && zone->height() <= 140);
        if (scrolls) {
            // Lowered all the way before the card scrolls.
            QCOMPARE(zone->height(), zone->property("compactHeight").toReal());
        }
        if (rows > 0) {
            QQuickItem *list = find(pane, "list");
            // The list keeps room for three rows, or for all of them when there are fewer. Three
            // rows need 3 * 48 + 2 * 8 = 160, one row needs 48.
            const int least = std::min(rows, 3);
            QVERIFY2(list->height() >= least * 48 + (least - 1) * 8 - 0.5,
                     qPrintable(QString::number(list->height())));
            if (scrolls) {
                // Down to the visible edge at least, the inbox button below it.
                const qreal bottom = list->mapToItem(scroller, QPointF(0, list->height())).y();
                QVERIFY2(bottom >= scroller->height() - 0.5, qPrintable(QString::number(bottom)));
            }
        }
        const QString shot = QStringLiteral("dropper-%1-high-%2-rows").arg(height).arg(rows);
        QVERIFY(m_views->window()->grabWindow().save(screenshotPath(shot + QStringLiteral(".png"))));

        // Scrolled to its end, the inbox button shows whole, below the header.
        QQuickItem *inbox = find(pane, "inbox");
        // The content height less the visible height is the furthest a flickable scrolls. When the
        // content just fits this is 0 and nothing moves, so the check works for the cases without
        // scrolling too.
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        QTRY_VERIFY(inside(inbox, scroller));
        if (scrolls) {
            QVERIFY(m_views->window()->grabWindow().save(screenshotPath(shot + QStringLiteral("-end.png"))));
            // Back at the top, the keyboard's way to the button brings it into view.
            scroller->setProperty("contentY", 0);
            // Makes sure the button is out of sight first; otherwise the focus check after it
            // would pass without any scrolling.
            QTRY_VERIFY(!inside(inbox, scroller));
            // The reason given is the Tab key's, so the view sees the focus arrive as it does from
            // the keyboard.
            inbox->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(inside(inbox, scroller));
        }
        m_app->network->releaseAll();
    }

    // Signed out with files waiting, a low dropper keeps the invitation and
    // its button whole above at least a row of the waiting files.
    void lowSignedOutDropperKeepsTheInvitation_data() {
        QTest::addColumn<int>("height");
        QTest::newRow("1280 x 800 at 2") << 300;
        QTest::newRow("lower still") << 200;
        QTest::newRow("high") << 700;
    }
    void lowSignedOutDropperKeepsTheInvitation() {
        QFETCH(int, height);
        QQuickItem *pane = dropper(false, height);
        // The files are handed to the dock directly, since the drop target itself is off while
        // signed out. They wait in the queue and appear in the signed-out list.
        QList<QUrl> urls;
        for (int i = 0; i < 6; ++i) {
            urls.append(file(QStringLiteral("waiting-%1.pdf").arg(i)));
        }
        m_dock->handleDrop(urls);
        settle();
        QQuickItem *list = nullptr;
        // The list is looked up anew on each try because it may not exist until the waiting files
        // reach the view; the pointer kept is the one that was found visible.
        QTRY_VERIFY((list = find(pane, "signedOutList")) && list->isVisible());
        QTRY_COMPARE(list->property("count").toInt(), 6);
        QTest::qWait(50);
        qreal above = -1;
        for (const char *name : {"header", "invitation", "signIn", "signedOutList"}) {
            QQuickItem *part = find(pane, name);
            QVERIFY2(part, name);
            const QRectF at = part->mapRectToItem(pane, QRectF(0, 0, part->width(), part->height()));
            QVERIFY2(at.top() >= above - 0.5, qPrintable(QStringLiteral("%1 at %2, above it up to %3")
                                                             .arg(QLatin1String(name))
                                                             .arg(at.top())
                                                             .arg(above)));
            above = at.bottom();
        }
        // One whole row, 48 high, stays even at the lowest height.
        QVERIFY2(list->height() >= 48 - 0.5, qPrintable(QString::number(list->height())));
        QQuickItem *scroller = find(pane, "scroller");
        QVERIFY(m_views->window()->grabWindow().save(
            screenshotPath(QStringLiteral("dropper-signed-out-%1-high.png").arg(height))));
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        QTRY_VERIFY(inside(list, scroller));
    }

    // On a low dropper the scrolling follows the pane shown: signed in it
    // scrolls, signed out it fits, and signed in again it scrolls again.
    void lowDropperFollowsSigningOutAndIn() {
        // Sets the answers for both halves of the test: the sign-out request, and the user request
        // that tells who has signed in again.
        m_app->network->answer("POST", "/api/v1/logout", FakeAnswer::json(200, "{}"));
        m_app->network->answer("GET", "/api/v1/user", FakeAnswer::json(200, userJson(1, "a@example.org")));
        QQuickItem *pane = dropper(true, 240);
        RecordingAsker asker;
        // The asker replies by itself, so startSignIn goes ahead without the test having to
        // confirm a question.
        asker.answersAtOnce = true;
        m_app->session->setAskSignIn(asker.ask());
        QTRY_VERIFY(shown(find(pane, "signedIn")));
        // The scroller stays the same item while the panes inside it are exchanged, so this
        // pointer serves the whole test.
        QQuickItem *scroller = find(pane, "scroller");
        QTRY_VERIFY(scroller->property("interactive").toBool());

        m_app->session->startSignOut();
        QTRY_VERIFY(shown(find(pane, "signInPane")));
        // The signed-in pane must be gone before the height is measured, or it could still count
        // towards the content.
        QTRY_VERIFY(!find(pane, "signedIn"));
        QTRY_COMPARE(scroller->property("contentHeight").toReal(), scroller->height()); // it fits
        QVERIFY(!scroller->property("interactive").toBool());
        QVERIFY(inside(find(pane, "signIn"), scroller));

        m_app->session->startSignIn();
        // Plays the browser's return with a token; the answer for /api/v1/user set above supplies
        // the account.
        m_app->session->handleCallback("dropvaneapp://callback?token=tok");
        QTRY_VERIFY(shown(find(pane, "signedIn")));
        QTRY_VERIFY(!find(pane, "signInPane"));
        QTRY_VERIFY(scroller->property("interactive").toBool());
        // Being interactive again is not enough: the content must really be higher than the view.
        QVERIFY(scroller->property("contentHeight").toReal() > scroller->height());
    }

    // Checks each icon before and after its state changes: the instructions icon follows the
    // dock's mode, the pin follows isPinned, and the tuck icon is disabled by the pin.
    void headerIconsByModeAndPin() {
        QQuickItem *pane = dropper();
        QQuickItem *instructions = find(pane, "instructionsIcon");
        QCOMPARE(instructions->property("symbol").toString(), QStringLiteral("info.circle"));
        QCOMPARE(instructions->property("help").toString(), QStringLiteral("Instructions"));
        QCOMPARE(instructions->property("active").toBool(), false);
        m_dock->setMode(Mode::full);
        // The dock runs on virtual time, so 500 ms are passed by hand to let the change of mode
        // finish.
        m_app->clock->advance(500ms);
        QTRY_COMPARE(instructions->property("symbol").toString(), QStringLiteral("sidebar.squares.left"));
        QCOMPARE(instructions->property("help").toString(), QStringLiteral("Hide instructions"));
        QCOMPARE(instructions->property("active").toBool(), true);

        QQuickItem *pin = find(pane, "pinIcon");
        QQuickItem *tuck = find(pane, "tuckIcon");
        QCOMPARE(pin->property("symbol").toString(), QStringLiteral("pin"));
        QCOMPARE(pin->property("help").toString(), QStringLiteral("Keep open: off"));
        QCOMPARE(tuck->opacity(), 1.0);
        QVERIFY(tuck->isEnabled());
        clickOn(pin);
        QVERIFY(m_dock->isPinned());
        QTRY_COMPARE(pin->property("symbol").toString(), QStringLiteral("pin.fill"));
        QCOMPARE(pin->property("help").toString(), QStringLiteral("Keep open: on"));
        QCOMPARE(pin->property("active").toBool(), true);
        QCOMPARE(tuck->opacity(), 0.3);
        QVERIFY(!tuck->isEnabled());
        // Dimmed and inert while pinned.
        const Mode before = m_dock->mode();
        clickOn(tuck);
        // Without this, a tuck that starts on a delay would go unnoticed and the comparison would
        // pass too early.
        m_app->clock->advance(500ms);
        QCOMPARE(m_dock->mode(), before);
    }

    // The edge is set before the view loads, then changed with the view up, so both the first
    // values and the live bindings are checked.
    void dockedLeft() {
        startStores(true);
        m_dock->setEdge(Edge::left);
        QQuickItem *pane = dropper();
        QCOMPARE(find(pane, "tuckIcon")->property("symbol").toString(), QStringLiteral("chevron.left"));
        QQuickItem *card = find(pane, "card");
        // The corners on the screen's edge are square and the other two have a radius of 12; on
        // the right edge the sides swap.
        QCOMPARE(card->property("topLeftRadius").toDouble(), 0.0);
        QCOMPARE(card->property("bottomLeftRadius").toDouble(), 0.0);
        QCOMPARE(card->property("topRightRadius").toDouble(), 12.0);
        QCOMPARE(card->property("bottomRightRadius").toDouble(), 12.0);
        m_dock->setEdge(Edge::right);
        QTRY_COMPARE(find(pane, "tuckIcon")->property("symbol").toString(), QStringLiteral("chevron.right"));
        QCOMPARE(card->property("topLeftRadius").toDouble(), 12.0);
        QCOMPARE(card->property("topRightRadius").toDouble(), 0.0);
    }

    void linksOpenTheServicePages() {
        // Set before dropper, because the session asks for its spaces once it starts.
        m_app->network->answer("GET", "/api/v1/spaces",
                               FakeAnswer::json(200, spacesJson({{"s1", "Household"}})));
        QQuickItem *pane = dropper();
        // The sole space becomes the selected one. The inbox link carries its id, so the click has
        // to wait for it.
        QTRY_COMPARE(m_app->session->selectedSpaceId(), std::optional<QString>("s1"));
        clickOn(find(pane, "logo"));
        clickOn(find(pane, "inbox"));
        QCOMPARE(m_links.opened,
                 (QList<QUrl>{AppConfig::dashboardURL(QStringLiteral("a@example.org")),
                              AppConfig::inboxURL(QStringLiteral("s1"), QStringLiteral("a@example.org"))}));
    }

    // MARK: the account menu

    void stripLines_data() {
        // An empty byte array means that no answer is set for /api/v1/spaces, which leaves the
        // session without a space to name.
        QTest::addColumn<QByteArray>("spaces");
        QTest::addColumn<bool>("spaceLine");
        QTest::addColumn<QString>("spaceName");
        QTest::newRow("no spaces") << QByteArray() << false << "";
        QTest::newRow("selected space listed")
            << spacesJson({{"s1", "Household"}, {"s2", "Work"}}) << true << "Household";
    }
    void stripLines() {
        QFETCH(QByteArray, spaces);
        QFETCH(bool, spaceLine);
        QFETCH(QString, spaceName);
        if (!spaces.isEmpty()) {
            m_app->network->answer("GET", "/api/v1/spaces", FakeAnswer::json(200, spaces));
        }
        QQuickItem *pane = dropper();
        settle();
        QQuickItem *menu = find(pane, "accountMenu");
        QVERIFY(menu);
        QTRY_COMPARE(shown(find(menu, "spaceLine")), spaceLine);
        if (spaceLine) {
            QCOMPARE(find(menu, "spaceName")->property("text").toString(), spaceName);
            QTRY_COMPARE(menu->property("toolTip").toString(),
                         QStringLiteral("Files go to ") + m_app->session->currentLabel().value_or(""));
            // The comparison above takes its label from the session, so it would also hold for an
            // empty one; this ties the tooltip to the name the server sent.
            QVERIFY(menu->property("toolTip").toString().endsWith(spaceName));
        }
        QCOMPARE(find(menu, "emailLine")->property("text").toString(), QStringLiteral("a@example.org"));
        // The strip reaches the card's edges.
        QCOMPARE(menu->mapToScene(QPointF(0, 0)).x(), 0.0);
        QCOMPARE(menu->width(), 290.0);
    }

    void longEmailIsShortenedInTheMiddle() {
        // The account is stored before the start because the session reads it then. The token is
        // saved under the key for the same id, 1; the two belong together.
        m_app->defaults->setData("accounts",
                                 Account::encodeList({{1, "A",
                                                       "a.very.long.address.for.testing.truncation@"
                                                       "subdomain.example.org"}}));
        m_app->keychain->save("tok", SessionStore::tokenKey(1));
        startStores(false); // signed in by the account above
        QQuickItem *pane = dropper();
        QQuickItem *email = find(find(pane, "accountMenu"), "emailLine");
        // The address is too long for the strip, so the text must report itself as cut, and cut in
        // the middle, which leaves the start and the domain's end readable.
        QTRY_VERIFY(email->property("truncated").toBool());
        QCOMPARE(email->property("elide").toInt(), int(Qt::ElideMiddle));
    }

    void popoverRefreshesAndLists() {
        m_app->network->answer("GET", "/api/v1/user", FakeAnswer::json(200, userJson(1, "a@example.org")));
        // Household takes uploads and Archive does not, so the popover has to list both but let
        // just the first be chosen.
        m_app->network->answer(
            "GET", "/api/v1/spaces",
            FakeAnswer::json(200, spacesJson({{"s1", "Household"}, {"s2", "Archive", false}})));
        QQuickItem *pane = dropper();
        QTRY_COMPARE(m_app->session->spaces().size(), 2);
        QQuickItem *menu = find(pane, "accountMenu");
        settle();
        // Drops the requests made while starting, so what is counted below comes from opening the
        // popover.
        m_app->network->clearSent();

        clickOn(menu);
        QTRY_VERIFY(menu->property("isOpen").toBool());
        QWindow *window = popover();
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->width(), 320);
        settle();
        QStringList paths;
        for (const auto &sent : m_app->network->sent()) {
            paths.append(sent.request.url.path());
        }
        // Opening asks for the user and then the spaces, once each and in that order.
        QCOMPARE(paths, (QStringList{"/api/v1/user", "/api/v1/spaces"}));

        // The popover's items hang under its own window's content item, so the search starts there
        // and not at the pane.
        QQuickItem *content = find(qobject_cast<QQuickWindow *>(window)->contentItem(), "popoverContent");
        QVERIFY(content);
        QQuickItem *archive = find(content, "space:s2");
        QVERIFY(archive);
        QCOMPARE(archive->opacity(), 0.5);
        QVERIFY(!archive->isEnabled());
        QCOMPARE(find(content, "accountsTitle")->property("text").toString(), QStringLiteral("Signed in as"));
        QCOMPARE(find(content, "signOut")->property("accessibleName").toString(),
                 QStringLiteral("Sign out of a@example.org"));

        // A view-only space ignores the click; the popover stays open.
        clickRow(window, archive);
        QCOMPARE(m_app->session->selectedSpaceId(), std::optional<QString>("s1"));
        QVERIFY(window->isVisible());

        // Closing runs nothing.
        m_app->network->clearSent();
        // Closed through the property rather than by a click, so no row action can be the cause of
        // a request.
        menu->setProperty("isOpen", false);
        QTRY_VERIFY(!window->isVisible());
        settle();
        QVERIFY(m_app->network->sent().isEmpty());
    }

    // Walks through the three kinds of row: a space, an account and adding an account. After each,
    // the popover must close itself, and the next step opens it again by the strip.
    void twoAccountsAndRowActions() {
        m_app->defaults->setData("accounts",
                                 Account::encodeList({{1, "A", "a@example.org"}, {2, "B", "b@example.org"}}));
        m_app->keychain->save("tok", SessionStore::tokenKey(1));
        m_app->keychain->save("tok2", SessionStore::tokenKey(2));
        // With two accounts stored, the current one is named outright, so that choosing account 2
        // later is a real change.
        m_app->defaults->setInteger("currentAccount", 1);
        m_app->network->answer("GET", "/api/v1/spaces",
                               FakeAnswer::json(200, spacesJson({{"s1", "Household"}, {"s2", "Work"}})));
        startStores(false); // signed in by the accounts above
        QQuickItem *pane = dropper();
        QTRY_COMPARE(m_app->session->spaces().size(), 2);
        QQuickItem *menu = find(pane, "accountMenu");
        clickOn(menu);
        QWindow *window = popover();
        QTRY_VERIFY(window && window->isVisible());
        QQuickItem *content = find(qobject_cast<QQuickWindow *>(window)->contentItem(), "popoverContent");
        QCOMPARE(find(content, "accountsTitle")->property("text").toString(), QStringLiteral("Accounts"));

        // A space: chosen, then the popover closes.
        QQuickItem *work = find(content, "space:s2");
        clickRow(window, work);
        QCOMPARE(m_app->session->selectedSpaceId(), std::optional<QString>("s2"));
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(!menu->property("isOpen").toBool());

        // Another account.
        clickOn(menu);
        // The popover keeps its window between openings, so window and content found the first
        // time are used again.
        QTRY_VERIFY(window->isVisible());
        QQuickItem *second = find(content, "account:2");
        clickRow(window, second);
        QCOMPARE(m_app->session->currentAccountId(), std::optional<qint64>(2));
        QTRY_VERIFY(!window->isVisible());

        // Add another account: the sign-in page opens.
        clickOn(menu);
        QTRY_VERIFY(window->isVisible());
        // Clears what was opened earlier, so the comparison below sees the sign-in page alone.
        m_app->workspace->opened.clear();
        QQuickItem *add = find(content, "addAccount");
        clickRow(window, add);
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(m_app->workspace->opened, QList<QUrl>{AppConfig::signInURL()});
        QVERIFY(m_app->session->isWaitingForSignIn());
    }

    // MARK: the sign-in pane

    void signInStates() {
        // Goes through the pane's states on one view: idle, waiting for the browser, cancelled in
        // the pane, failed, and cancelled in the browser.
        QQuickItem *pane = dropper(false);
        QTRY_VERIFY(find(pane, "signInPane"));
        QQuickItem *signIn = find(pane, "signInPane");
        // Searched from signInPane and not from the whole pane, to keep to the items of this part.
        QVERIFY(shown(find(signIn, "signIn")));
        QVERIFY(!shown(find(signIn, "waiting")));
        QVERIFY(!shown(find(signIn, "errorLabel")));
        QCOMPARE(find(signIn, "invitation")->property("text").toString(),
                 QStringLiteral("Sign in to start sending documents to Dropvane."));

        clickOn(find(signIn, "signIn"));
        QVERIFY(m_app->session->isLoading());
        QCOMPARE(m_app->workspace->opened, QList<QUrl>{AppConfig::signInURL()});
        QTRY_VERIFY(shown(find(signIn, "waiting")));
        QVERIFY(!shown(find(signIn, "signIn")));
        QCOMPARE(find(signIn, "waitingText")->property("text").toString(),
                 QString::fromUtf8("Waiting for the browser\u2026"));
        QCOMPARE(find(signIn, "cancel")->property("color").value<QColor>(), QColor(255, 59, 48));

        clickOn(find(signIn, "cancel"));
        QVERIFY(!m_app->session->isLoading());
        // Cancelling is not a failure: the pane returns to idle with no error to show.
        QVERIFY(!m_app->session->error());
        QVERIFY(!m_app->session->isWaitingForSignIn());
        QTRY_VERIFY(shown(find(signIn, "signIn")));

        // A failed attempt shows its error until the next one starts.
        m_app->session->startSignIn();
        // The message arrives percent-encoded in the URL and must be shown decoded, with spaces
        // for %20.
        m_app->session->handleCallback("dropvaneapp://callback?error=The%20service%20said%20no");
        QTRY_VERIFY(shown(find(signIn, "errorLabel")));
        QCOMPARE(find(signIn, "errorText")->property("text").toString(),
                 QStringLiteral("The service said no"));
        m_app->session->startSignIn();
        QTRY_VERIFY(!shown(find(signIn, "errorLabel")));
        // Ends the attempt started just above, so the next case begins from idle.
        m_app->session->cancelSignIn();

        // Cancelled in the browser: no error.
        m_app->session->startSignIn();
        // The value "cancelled" is treated apart from other errors: the pane goes back to idle and
        // the word is not shown as a message.
        m_app->session->handleCallback("dropvaneapp://callback?error=cancelled");
        QTRY_VERIFY(shown(find(signIn, "signIn")));
        QVERIFY(!shown(find(signIn, "errorLabel")));
    }

    // MARK: the instructions

    void instructionsKeepTheirBottomRows_data() {
        // Two heights show that the bottom rows stay at the bottom instead of following the text
        // above them.
        QTest::addColumn<int>("height");
        QTest::newRow("680") << 680;
        QTest::newRow("900") << 900;
    }
    void instructionsKeepTheirBottomRows() {
        QFETCH(int, height);
        // This pane is loaded without stores, so the test needs neither startStores nor a dock.
        QQuickItem *pane = m_views->load(QByteArray("InstructionsPane { width: 330; height: ") +
                                             QByteArray::number(height) + " }",
                                         QSize(330, height));
        QVERIFY2(pane, qPrintable(m_views->errors()));
        // Measured in the card: the rows sit in a scroll area inside its padding.
        QQuickItem *bottom = find(pane, "bottom");
        // The padding is 20 at both ends: at a height of 680 the bottom rows end at 660 and the
        // top starts at 20.
        QCOMPARE(bottom->mapToItem(pane, QPointF(0, bottom->height())).y(), height - 20.0);
        QQuickItem *top = find(pane, "top");
        QCOMPARE(top->mapToItem(pane, QPointF(0, 0)).y(), 20.0);
        QCOMPARE(find(pane, "fileManagerText")->property("text").toString(),
                 QStringLiteral(
                     "You can also right-click files in your file manager and choose Add to Dropvane."));
        QVERIFY(find(pane, "demoText")->property("font").value<QFont>().underline());
    }

    void demoLinkUnderlineFollowsHover() {
        QQuickItem *pane = m_views->load("InstructionsPane { width: 330; height: 680 }", QSize(330, 680));
        QVERIFY(pane);
        QQuickItem *link = find(pane, "demoLink");
        QQuickItem *text = find(pane, "demoText");
        QVERIFY(text->property("font").value<QFont>().underline());
        const QPoint at = link->mapToScene(QPointF(link->width() / 2, link->height() / 2)).toPoint();
        // Set one pixel off first, so the second call is a real move even if the cursor already
        // rested on the link. The mouseMove after it delivers the move to the window directly, for
        // platforms where the cursor cannot be placed.
        QCursor::setPos(m_views->window()->mapToGlobal(at) + QPoint(1, 1));
        QCursor::setPos(m_views->window()->mapToGlobal(at));
        QTest::mouseMove(m_views->window(), at);
        QTRY_VERIFY(pane->property("isLinkHovered").toBool());
        QVERIFY(!text->property("font").value<QFont>().underline());
        // The signal is named as a string because it is declared in QML and has no C++ member to
        // point to. The spy must exist before the click.
        QSignalSpy opened(pane, SIGNAL(openDemo()));
        QTest::mouseClick(m_views->window(), Qt::LeftButton, {}, at);
        QCOMPARE(opened.count(), 1);
    }
};

// Supplies main, which creates the application object and runs the private slots. The moc include
// after it is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPanes)
#include "tst_panes.moc"
