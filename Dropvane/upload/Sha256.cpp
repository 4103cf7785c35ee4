#include "Sha256.h"

#include "platform/Error.h"

#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace dropvane {

namespace {
constexpr qint64 blockSize = 1'048'576;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
} // namespace

QString sha256Hex(const QString &filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        throw FileSystemError(QStringLiteral("The file \"%1\" could not be opened: %2")
                                  .arg(QFileInfo(filePath).fileName(), file.errorString()));
    }
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw FileSystemError(QStringLiteral("SHA-256 is not available"));
    }
    std::vector<char> block(blockSize);
    for (;;) {
        const qint64 n = file.read(block.data(), blockSize);
        if (n < 0) {
            throw FileSystemError(QStringLiteral("The file \"%1\" could not be read: %2")
                                      .arg(QFileInfo(filePath).fileName(), file.errorString()));
        }
        if (n == 0) {
            break;
        }
        EVP_DigestUpdate(ctx.get(), block.data(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace dropvane
