/*
 * Puts the application's icon and menu in a desktop panel over D-Bus. Two objects are exported,
 * one for the icon and one for the menu; their adaptors answer the panel's calls from one shared
 * Private, which caches the menu's entries. The entries are read at construction and again when
 * the panel announces that the menu is about to show. A click comes back as an item's number, is
 * turned into a StatusAction and is performed later from the event loop. The constructor registers
 * the D-Bus types, exports the objects, takes a bus name and only then announces that name to the
 * watcher.
 */
#include "app/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QLoggingCategory>
#include <QPixmap>
#include <QVariantMap>
#include <QtEndian>

#include <utility>

namespace dropvane {

namespace {

Q_LOGGING_CATEGORY(lcTray, "dropvane.tray")

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");

} // namespace

// (iiay): one picture of the icon, ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    // Holds width * height * 4 bytes, rows from top to bottom with no padding between them.
    QByteArray argb;
};
using SniPixmaps = QList<SniPixmap>;

// (sa(iiay)ss): icon name, icon pictures, title, text.
struct SniToolTip {
    QString iconName;
    SniPixmaps pixmaps;
    QString title;
    QString text;
};

// (ia{sv}av): a menu item, its properties and its children (each in a variant).
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

// (ia{sv}): an item's properties.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// (isvu): an event on an item.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEvents = QList<MenuEvent>;

} // namespace dropvane

// The macro specializes a template of Qt's global namespace, so dropvane is closed here and
// reopened below. Lists of these types need no declaration of their own.
Q_DECLARE_METATYPE(dropvane::SniPixmap)
Q_DECLARE_METATYPE(dropvane::SniToolTip)
Q_DECLARE_METATYPE(dropvane::MenuLayout)
Q_DECLARE_METATYPE(dropvane::MenuItemProperties)
Q_DECLARE_METATYPE(dropvane::MenuEvent)

namespace dropvane {

// The order of the fields between beginStructure() and endStructure() is the wire format, so each
// writer below and its reader must change together. The operators stay outside the unnamed
// namespace, beside their types, where argument-dependent lookup finds them from Qt's templates.
QDBusArgument &operator<<(QDBusArgument &argument, const SniPixmap &pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniPixmap &pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const SniToolTip &tip) {
    argument.beginStructure();
    // The list of pictures goes through QtDBus's own list operator, which calls the one for
    // SniPixmap on each element.
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SniToolTip &tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const MenuLayout &item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    // The element type is named up front, so that an item without children still sends an empty
    // array of variants with the right signature.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout &child : item.children) {
        // Wrapping a child in a variant lets the type contain itself, which a D-Bus signature
        // cannot express directly. QtDBus writes the child through this same operator, so
        // MenuLayout has to be registered by then.
        argument << QDBusVariant(QVariant::fromValue(child));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuLayout &item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    // Children are appended below, so any left from an earlier use of `item` must go first.
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // A structure inside a variant arrives still packed; the cast unpacks it with this
        // operator, one level deeper.
        item.children.append(qdbus_cast<MenuLayout>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const MenuItemProperties &item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuItemProperties &item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const MenuEvent &event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, MenuEvent &event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {

void registerTypes() {
    // The initializer of a static runs once, so further items skip the registration. It has to
    // happen before the objects are exported, because QtDBus works out the signatures of their
    // properties and slots from the registered types. Each list is registered as well as its
    // element.
    static const bool registered = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEvents>();
        return true;
    }();
    (void)registered;
}

// The sizes panels ask for, from 16 (Xfce, GNOME) to 64 (a large Plasma panel).
SniPixmaps pixmapsOf(const QIcon &icon) {
    SniPixmaps pixmaps;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        // An icon may give a picture smaller than asked for, so the sizes sent are the image's own
        // and not `size`. The conversion also undoes premultiplied alpha, leaving each pixel as
        // one 0xAARRGGBB number.
        const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon with no picture for a size leaves that size out; an empty icon gives an empty
        // list.
        if (image.isNull()) {
            continue;
        }
        // Four bytes to a pixel: a 32 by 32 picture takes 4096.
        SniPixmap pixmap{image.width(), image.height(), QByteArray(image.width() * image.height() * 4, '\0')};
        auto *out = reinterpret_cast<quint32 *>(pixmap.argb.data());
        // Each pixel is turned to big-endian, so the bytes run A, R, G, B on any machine: opaque
        // red, 0xFFFF0000, is stored as FF FF 00 00.
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                *out++ = qToBigEndian(row[x]);
            }
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

// A label as com.canonical.dbusmenu reads it: an underscore marks a mnemonic.
QString menuLabel(const QString &title) {
    // "a_b" becomes "a__b", which the panel shows as "a_b" again instead of underlining the b.
    QString label = title;
    return label.replace(QLatin1Char('_'), QStringLiteral("__"));
}

// The object the menu is exported on. QtDBus gives the call's context to the
// registered object, not to its adaptor, so the adaptor answers errors through it.
class MenuObject final : public QObject, public QDBusContext {
    Q_OBJECT
};

} // namespace

// The state both adaptors work on. They hold references to it and are children of the two objects
// at its end; members are destroyed in reverse order, so the adaptors go before the data they
// read.
class StatusNotifierItem::Private {
public:
    // The icon is rendered here once; later requests for it are answered from these stored
    // pictures.
    Private(QString title, const QIcon &icon, Menu menu)
        : title(std::move(title))
        , pixmaps(pixmapsOf(icon))
        , menu(std::move(menu)) {}

    // Reads the entries again; true when they changed.
    bool refresh() {
        // Without a callback for the entries the menu is empty.
        QList<StatusMenuEntry> now = menu.entries ? menu.entries() : QList<StatusMenuEntry>{};
        // The revision is still 0 on the first call, which therefore counts as a change even when
        // the menu is empty. After that it grows only when an entry differs: checking "Keep Open"
        // takes it from 1 to 2.
        if (now == entries && revision > 0) {
            return false;
        }
        entries = std::move(now);
        ++revision;
        return true;
    }

    // Items are numbered from 1 in menu order; 0 is the menu itself.
    QVariantMap properties(int id) const {
        // The caller makes sure that `id` exists, as entries.at() below does not tolerate an index
        // outside the list.
        QVariantMap props;
        if (id == 0) {
            props.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            return props;
        }
        // Item 1 is entry 0, so in the thirteen-entry menu item 4 is the first separator, entry 3.
        const StatusMenuEntry &entry = entries.at(id - 1);
        if (entry.isSeparator()) {
            props.insert(QStringLiteral("type"), QStringLiteral("separator"));
            return props;
        }
        props.insert(QStringLiteral("label"), menuLabel(entry.title));
        // The toggle properties are sent for checkable items only; a plain item goes without them
        // and so gets no check mark.
        if (entry.isCheckable) {
            props.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            props.insert(QStringLiteral("toggle-state"), entry.isChecked ? 1 : 0);
        }
        return props;
    }

    // The menu itself, 0, exists even when there are no entries. With thirteen entries the valid
    // numbers are 0 to 13.
    bool exists(int id) const { return id >= 0 && id <= entries.size(); }

    // An empty list of names asks for all properties. A name the item does not have is left out
    // without an error.
    static QVariantMap only(const QVariantMap &props, const QStringList &names) {
        if (names.isEmpty()) {
            return props;
        }
        QVariantMap chosen;
        for (const QString &name : names) {
            if (props.contains(name)) {
                chosen.insert(name, props.value(name));
            }
        }
        return chosen;
    }

    void clicked(int id) {
        // The number comes from another process, so it is checked before it is used as an index. 0
        // is refused too, as the menu itself has no action, and the separator test has to precede
        // the dereference of `action` below.
        if (id < 1 || id > entries.size() || entries.at(id - 1).isSeparator() || !menu.perform) {
            return;
        }
        // Both the action and the callback are copied into the queued call. The entries may be
        // read anew before it runs, and with the application as its context it does not depend on
        // this item still existing.
        const StatusAction action = *entries.at(id - 1).action;
        // Later: the panel's call is answered and its menu closed first.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [perform = menu.perform, action] { perform(action); },
            Qt::QueuedConnection);
    }

    QString title;
    SniPixmaps pixmaps;
    Menu menu;
    QList<StatusMenuEntry> entries;
    uint revision = 0;
    // The objects exported at itemPath and menuPath; declared last, see above.
    QObject itemObject;
    MenuObject menuObject;
};

namespace {

// org.kde.StatusNotifierItem. It has no Activate on purpose: a panel shows
// the menu when an item refuses it (see StatusNotifierItem).
class ItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ none)
    Q_PROPERTY(QString IconName READ none)
    Q_PROPERTY(dropvane::SniPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ none)
    Q_PROPERTY(dropvane::SniPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ none)
    Q_PROPERTY(dropvane::SniPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ none)
    Q_PROPERTY(dropvane::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // Being a child of `object` is what makes this an adaptor of it: QtDBus looks for adaptors
    // among the exported object's children.
    ItemAdaptor(QObject *object, StatusNotifierItem::Private &item)
        : QDBusAbstractAdaptor(object)
        , m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    // Follows the application's name, so that has to be set before a panel asks.
    QString id() const { return QCoreApplication::applicationName(); }
    QString title() const { return m_item.title; }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    // Shared by every icon name and path. With no name to look up in a theme, the panel is left
    // with the pictures in IconPixmap.
    QString none() const { return {}; }
    SniPixmaps iconPixmap() const { return m_item.pixmaps; }
    SniPixmaps noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return {{}, {}, m_item.title, {}}; }
    // Tells the panel that the item offers nothing but its menu, so that a plain click may open it
    // as well.
    bool itemIsMenu() const { return true; }
    // Leads the panel to the object that MenuAdaptor answers for.
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

public Q_SLOTS:
    // For a panel that leaves drawing the menu to the application; the position is the one the
    // panel passes. Without a callback nothing happens.
    void ContextMenu(int x, int y) {
        if (m_item.menu.showMenu) {
            m_item.menu.showMenu(QPoint(x, y));
        }
    }
    // Does nothing, as does Scroll, but because it exists the panel gets a normal reply instead of
    // an unknown-method error.
    void SecondaryActivate(int x, int y) {
        (void)x;
        (void)y;
    }
    void Scroll(int delta, const QString &orientation) {
        (void)delta;
        (void)orientation;
    }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);
    void NewMenu();

private:
    StatusNotifierItem::Private &m_item;
};

// com.canonical.dbusmenu, version 3, for a flat menu.
class MenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    MenuAdaptor(QObject *object, StatusNotifierItem::Private &item)
        : QDBusAbstractAdaptor(object)
        , m_item(item) {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // QtDBus finds a slot's types by the names written here: in full.
public Q_SLOTS:
    // QtDBus sends the return value first and then each non-const reference parameter, so the
    // reply is the revision followed by the layout.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &propertyNames,
                   dropvane::MenuLayout &layout) {
        // A number outside the menu is answered with the menu itself.
        const int id = m_item.exists(parentId) ? parentId : 0;
        layout = MenuLayout{id, StatusNotifierItem::Private::only(m_item.properties(id), propertyNames), {}};
        // Depth 0 asks for the item alone; any other value, including -1 for no limit, adds the
        // entries. They have no children, so there is never a second level to descend to.
        if (id == 0 && recursionDepth != 0) {
            for (int child = 1; child <= m_item.entries.size(); ++child) {
                layout.children.append(
                    {child, StatusNotifierItem::Private::only(m_item.properties(child), propertyNames), {}});
            }
        }
        return m_item.revision;
    }

    QList<dropvane::MenuItemProperties> GetGroupProperties(const QList<int> &ids,
                                                           const QStringList &propertyNames) {
        MenuItemPropertiesList found;
        for (const int id : ids) {
            // Unknown numbers are skipped, so the answer can be shorter than the request; each
            // element carries its own id to be matched by.
            if (m_item.exists(id)) {
                found.append({id, StatusNotifierItem::Private::only(m_item.properties(id), propertyNames)});
            }
        }
        return found;
    }

    QDBusVariant GetProperty(int id, const QString &name) {
        // An unknown item and an unknown property both end as an invalid value, and so share the
        // error below.
        const QVariant value = m_item.exists(id) ? m_item.properties(id).value(name) : QVariant();
        if (!value.isValid()) {
            // An empty variant cannot be sent: without this the caller would wait out its timeout.
            static_cast<MenuObject *>(parent())->sendErrorReply(
                QDBusError::InvalidArgs, QStringLiteral("No such menu item or property"));
            // Not sent: sendErrorReply() has already answered the call and turned off the
            // automatic reply. The cast above holds because the constructor of StatusNotifierItem
            // makes this adaptor a child of a MenuObject.
            return {};
        }
        return QDBusVariant(value);
    }

    void Event(int id, const QString &eventId, const QDBusVariant &data, uint timestamp) {
        (void)data;
        (void)timestamp;
        // Other events, such as hovering, need no response.
        if (eventId == QLatin1String("clicked")) {
            m_item.clicked(id);
        }
    }

    QList<int> EventGroup(const QList<dropvane::MenuEvent> &events) {
        QList<int> missing;
        for (const MenuEvent &event : events) {
            if (!m_item.exists(event.id)) {
                // Only unknown items are reported. An event other than a click on a known item is
                // neither reported nor acted on.
                missing.append(event.id);
            } else if (event.eventId == QLatin1String("clicked")) {
                m_item.clicked(event.id);
            }
        }
        return missing;
    }

    bool AboutToShow(int id) {
        // Entries have no submenus, so only the menu itself can have something new to show.
        if (id != 0) {
            return false;
        }
        // After construction this is the one place where the entries are read again. Between two
        // such calls the numbers keep their meaning, so a click refers to the entry the panel was
        // given.
        const bool changed = m_item.refresh();
        if (changed) {
            // The return value reaches only the caller; the signal tells every listener on the
            // bus. Parent 0 means that the whole menu has to be fetched again.
            Q_EMIT LayoutUpdated(m_item.revision, 0);
        }
        return changed;
    }

    // The reply is two lists, the items that changed and the numbers that do not exist. With
    // thirteen entries, asking for 0, 5 and 99 puts 0 in the first if the menu changed, 99 in the
    // second and 5 in neither.
    QList<int> AboutToShowGroup(const QList<int> &ids, QList<int> &idErrors) {
        QList<int> updated;
        for (const int id : ids) {
            if (!m_item.exists(id)) {
                idErrors.append(id);
            } else if (AboutToShow(id)) {
                updated.append(id);
            }
        }
        return updated;
    }

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    StatusNotifierItem::Private &m_item;
};

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, const QString &title, const QIcon &icon,
                                       Menu menu, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_serviceName(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()))
    , d(std::make_unique<Private>(title, icon, std::move(menu))) {
    registerTypes();
    // Fills the menu before it is exported, so a panel that asks for the layout without
    // AboutToShow still gets the entries, at revision 1.
    d->refresh();
    // Owned by the objects they are attached to. They are made before registerObject(), which
    // hooks up the signals of the adaptors it finds.
    new ItemAdaptor(&d->itemObject, *d);
    new MenuAdaptor(&d->menuObject, *d);
    // If the first object cannot be exported the second is not tried. As with a failure to take
    // the name below, this is logged and construction goes on.
    if (!m_bus.registerObject(itemPath, &d->itemObject, QDBusConnection::ExportAdaptors) ||
        !m_bus.registerObject(menuPath, &d->menuObject, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcTray) << "Could not export the status item:" << m_bus.lastError().message();
    }
    // The name contains the process number, so copies running side by side do not compete for it:
    // process 1234 takes org.kde.StatusNotifierItem-1234-1. It is taken after the export, so
    // whoever sees the name finds the objects behind it.
    if (!m_bus.registerService(m_serviceName)) {
        qCWarning(lcTray) << "Could not take the status item's name:" << m_bus.lastError().message();
    }
    // A panel that starts again asks nobody: the item registers anew.
    auto *watcher =
        new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    // Connected before the first attempt, so a watcher that starts in between is not missed.
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::registerWithWatcher);
    // Covers a watcher that is already running, for which no signal would come.
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    // Undoes the constructor in reverse: the name goes first, so panels learn that the item has
    // left before its objects stop answering. `d` is destroyed only after this body.
    m_bus.unregisterService(m_serviceName);
    m_bus.unregisterObject(menuPath);
    m_bus.unregisterObject(itemPath);
}

bool StatusNotifierItem::hostRegistered(const QDBusConnection &bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the calling thread until the watcher answers, for 2000 milliseconds at most.
    const QDBusMessage answer = bus.call(get, QDBus::Block, 2000);
    // An error, a timeout or an absent watcher all count as no host. Properties.Get wraps its
    // result in a variant, which has to be unwrapped before the boolean can be read.
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
           qvariant_cast<QDBusVariant>(answer.arguments().constFirst()).variant().toBool();
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, watcherPath, watcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // Sent without waiting, so a slow panel does not hold up the application. The pending call is
    // a child of the item, so if the item goes first, the handler below never runs.
    auto *pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher *done) {
        const QDBusPendingReply<> reply = *done;
        if (reply.isError()) {
            qCWarning(lcTray) << "The panel refused the status item:" << reply.error().message();
        }
        // Deleted later because this runs inside the object's own signal. Without it one object
        // would remain for every time the panel starts again.
        done->deleteLater();
    });
}

} // namespace dropvane

#include "StatusNotifierItem.moc"
