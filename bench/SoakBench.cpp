// The fault soak at full size: prints its figures on one line and exits 0
// when every goal is met (see bench/FaultSoak.h).
//   dropvane-bench-soak [FILES [SEED]]
#include "FaultSoak.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

// Exits 1 when the soak ran but missed a goal, and 2 when there is no result to judge: a bad file
// count, no temporary folder, or an error reported by the run itself.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    dropvane::soak::Options options;
    const QStringList args = app.arguments();
    if (args.size() > 1) {
        // toInt() gives 0 for text that is not a number, so "abc" ends at the usage message below,
        // as 0 or -5 does. Without the argument the default from Options stays.
        options.files = args[1].toInt();
    }
    if (args.size() > 2) {
        options.seed = args[2].toUInt();
    }
    if (options.files < 1) {
        std::fprintf(stderr, "usage: dropvane-bench-soak [FILES [SEED]]\n");
        return 2;
    }
    // Must stay in scope until the run is over, because its destructor deletes the folder with all
    // that is in it.
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }
    options.workFolder = work.path();
    options.drainTimeoutSeconds = 1800;
    const dropvane::soak::Report r = dropvane::soak::run(options);
    if (!r.error.isEmpty()) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(r.error));
        return 2;
    }
    QStringList failures;
    // The key is the failure text and the value its count, so a text seen 3 times is shown as 3 x
    // "text".
    for (auto it = r.failures.constBegin(); it != r.failures.constEnd(); ++it) {
        failures << QStringLiteral("%1 x \"%2\"").arg(it.value()).arg(it.key());
    }
    std::printf("soak: files=%d seed=%u faults_injected=%d complete=%d failed=%d stuck=%d "
                "unexpected_messages=%lld complete_after_retry=%d missing_copies=%d differing_copies=%d "
                "token_in_output=%s rss_after_100_kib=%lld rss_end_kib=%lld rss_growth_kib=%lld "
                "fault_round_s=%.1f retry_round_s=%.1f\n",
                r.files, options.seed, r.faultsInjected, r.complete, r.failed, r.stuck,
                static_cast<long long>(r.unexpectedMessages.size()), r.completeAfterRetry, r.missingCopies,
                r.differingCopies, r.tokenInOutput ? "yes" : "no", static_cast<long long>(r.rssAfter100Kib),
                static_cast<long long>(r.rssEndKib), static_cast<long long>(r.rssEndKib - r.rssAfter100Kib),
                r.faultSeconds, r.retrySeconds);
    std::printf("soak: failures: %s\n", qPrintable(failures.join(QStringLiteral("; "))));
    for (const QString &message : r.unexpectedMessages) {
        std::printf("soak: unexpected failure text: %s\n", qPrintable(message));
    }
    // The verdict comes after the printing, so a run that misses a goal still shows its figures.
    return r.passed() ? 0 : 1;
}
