// Uploads one file to a loopback address that has no route (run inside an
// empty network namespace) and prints the failure's description.
#include "LoopbackTransport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/NetworkMonitor.h"
#include "upload/UploadManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace dropvane;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    test::LoopbackTransport network(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    FakeNetworkMonitor monitor;
    ManualClock clock;
    UploadManager manager(network, monitor, clock);
    const auto outcome = test::outcomeOf(
        manager.upload(QUrl::fromLocalFile(test::writeFile(dir, QStringLiteral("a.pdf"), "abc")),
                       QStringLiteral("t"), std::nullopt));
    std::printf("%s\n", qPrintable(outcome.failed() ? outcome.errorDescription : QStringLiteral("uploaded")));
    return 0;
}
