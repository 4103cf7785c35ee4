#pragma once

#include <QByteArray>

namespace dropvane {

// The display platform Qt is asked for. On a Wayland session the dock goes
// through Xwayland: only an X11 client can sit on the screen edge above other
// windows, stay out of the focus and the task switcher, and watch drags
// anywhere on the desktop. Native Wayland is the fallback where no X display
// can be reached.
namespace DisplayPlatform {

// What the choice reads from the environment.
struct Environment {
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray sessionType;    // XDG_SESSION_TYPE
    QByteArray x11Display;     // DISPLAY
};

// The value for QT_QPA_PLATFORM (a list Qt tries in order), or empty to leave
// Qt's own choice: the user's QT_QPA_PLATFORM always wins. Without DISPLAY
// there is no Xwayland to go through.
QByteArray preferred(const Environment &environment);

// The process's environment.
Environment current();

// Sets QT_QPA_PLATFORM for the QGuiApplication about to be created, and
// restores it once the application exists (restore()), so that programs started
// from Dropvane (the browser, file managers) make their own choice.
class Override {
public:
    Override();
    ~Override();
    void restore();
    // The list Qt was asked to try; empty when nothing was changed.
    const QByteArray &applied() const { return m_applied; }

    Override(const Override &) = delete;
    Override &operator=(const Override &) = delete;

private:
    QByteArray m_applied;
    bool m_restored = false;
};

} // namespace DisplayPlatform

} // namespace dropvane
