#pragma once

#include <QtGlobal>

namespace dropvane {

// How far one upload is: bytes of the file the service has taken, of its
// size. Taken means answered (a piece of a chunked upload, or the whole
// request) or acknowledged by the server's end of the connection; bytes still
// queued in this machine's kernel are not taken. While a large file is being
// checksummed nothing is sent yet and `hashing` is set.
struct UploadProgress {
    qint64 sent = 0;
    qint64 total = 0;
    bool hashing = false;
    friend bool operator==(const UploadProgress &, const UploadProgress &) = default;
};

// The end of the bar that only the service's answer fills: with every byte
// taken the service may still be storing the file, or assembling its pieces,
// so the bar waits there, a few pixels short of the end, until it says so.
inline constexpr double answerShare = 0.03;

// How much of the row's bar is filled: from 0 to 1 - answerShare as the
// service takes the file's bytes; -1 while the file is checksummed (the row
// sweeps a piece of the bar instead). Pure.
double barFraction(const UploadProgress &progress);

// `next`, but never behind `previous` within one upload: a piece sent again
// holds the bar where it was until it passes it. The checksum comes before any
// byte and is passed on as it is. Pure.
UploadProgress notBehind(const UploadProgress &previous, const UploadProgress &next);

} // namespace dropvane
