#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace dropvane::test {

// Runs an X11 command-line tool and returns its standard output; empty when it
// fails or hangs (bounded, so a hung tool fails the test instead of stalling it).
QString runTool(const QString &program, const QStringList &arguments);

// The window's geometry as the X server has it: xwininfo's absolute position and size.
QRect serverGeometry(quintptr window);

} // namespace dropvane::test
