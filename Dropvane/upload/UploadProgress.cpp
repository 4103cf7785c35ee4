/*
 * Turns byte counts into a bar fraction and merges successive reports so the count holds.
 */
#include "UploadProgress.h"

#include <algorithm>

namespace dropvane {

double barFraction(const UploadProgress &progress) {
    if (progress.hashing) {
        return -1.0;
    }
    if (progress.total <= 0) {
        return 0.0;
    }
    // Keeps 120 of 100 bytes at 0.97 rather than past it.
    const qint64 taken = std::clamp<qint64>(progress.sent, 0, progress.total);
    return double(taken) / double(progress.total) * (1.0 - answerShare);
}

UploadProgress notBehind(const UploadProgress &previous, const UploadProgress &next) {
    // A different total makes the old count meaningless, so it is dropped.
    if (next.hashing || previous.hashing || previous.total != next.total) {
        return next;
    }
    return {std::max(previous.sent, next.sent), next.total, false};
}

} // namespace dropvane
