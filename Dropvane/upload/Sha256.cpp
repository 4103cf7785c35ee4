/*
 * Computes the SHA-256 of a file, or of its first bytes, without loading it whole. The overloads
 * that take a path hand on to one another until the file is opened, and the last one does the
 * reading on an open descriptor. Failures leave as exceptions, so a returned digest covers the
 * full range asked for.
 */
#include "Sha256.h"

#include "RegularFile.h"
#include "UploadError.h"
#include "platform/Error.h"
#include "platform/HttpTransport.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <unistd.h>

namespace dropvane {

namespace {
constexpr qint64 blockSize = 1'048'576;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
} // namespace

QString sha256Hex(const QString &filePath) {
    return sha256Hex(filePath, -1);
}

QString sha256Hex(const QString &filePath, qint64 length) {
    return sha256Hex(filePath, length, nullptr);
}

// A negative length reads to the end.
QString sha256Hex(const QString &filePath, qint64 length, const std::atomic<bool> *stop) {
    // Opened without blocking and checked on the open descriptor: a FIFO put
    // in the file's place after its size was read would otherwise hold this
    // thread until someone writes to it.
    const OpenedFile opened = openRegularFile(filePath);
    return sha256Hex(*opened.file, length, stop);
}

QString sha256Hex(const BodyFile &file, qint64 length, const std::atomic<bool> *stop) {
    const int fd = file.fd();
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw FileSystemError(QStringLiteral("SHA-256 is not available"));
    }
    // One buffer serves the whole loop, so memory use does not grow with the file.
    std::vector<char> block(blockSize);
    qint64 left = length;
    qint64 offset = 0;
    // A length of 0 skips the loop and gives the digest of empty input.
    while (length < 0 || left > 0) {
        if (stop && stop->load(std::memory_order_acquire)) {
            throw UploadError::stopped();
        }
        // The last request is cut to what is left: 2,500,000 bytes are asked for as 1,048,576,
        // 1,048,576 and 402,848.
        const qint64 want = length < 0 ? blockSize : std::min(blockSize, left);
        const ssize_t n = ::pread(fd, block.data(), size_t(want), off_t(offset));
        // Interrupted by a signal before reading anything: the same range is asked for again,
        // after another look at the stop flag.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throwFileError(file.path(), QStringLiteral("read"), qt_error_string(errno));
        }
        if (n == 0) {
            if (length >= 0) {
                throw UploadError::fileReadError(); // it became shorter
            }
            break;
        }
        // A read may return less than was asked for, so the digest and both counters advance by n,
        // not by want.
        EVP_DigestUpdate(ctx.get(), block.data(), size_t(n));
        left -= n;
        offset += n;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &digestLength);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(digestLength)).toHex());
}

} // namespace dropvane
