// Hashes one file with the client's sha256Hex and prints the digest and the
// time of that call alone, so that process start stays out of the figure.

#include "platform/Error.h"
#include "upload/Sha256.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    try {
        const auto start = std::chrono::steady_clock::now();
        const QString digest = dropvane::sha256Hex(path);
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("%s %.3f\n", digest.toLatin1().constData(), elapsed.count());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "sha256Hex failed: %s\n", dropvane::describe(e).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
