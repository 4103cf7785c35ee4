/*
 * Reads a window's geometry by running xwininfo and picking numbers out of its text output.
 * runTool reduces each kind of failure to an empty string, which serverGeometry then turns into
 * values that no real window has.
 */
#include "X11Tools.h"

#include <QProcess>
#include <QRegularExpression>

namespace dropvane::test {

QString runTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is false both when the program did not start and when ten seconds have
    // passed, so the one branch covers both.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QRect serverGeometry(quintptr window) {
    const QString info =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const auto field = [&info](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        const QRegularExpressionMatch match = re.match(info);
        // A missing field gives -99999, so after a failed tool run all four values are -99999 and
        // a comparison with the expected rectangle fails visibly. Zero would not do, as it is a
        // valid position.
        return match.hasMatch() ? match.captured(1).toInt() : -99999;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

} // namespace dropvane::test
