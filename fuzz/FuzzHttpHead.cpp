// The devservice's request head and chunk-size parsers: any local program
// can send it bytes.
#include "HttpServer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const devservice::HttpRequestHead head = devservice::parseRequestHead(input);
    if (head.errorStatus == 0) {
        (void)head.request.path();
        (void)head.request.header("Content-Type");
        if (head.contentLength < 0 || (head.chunked && head.contentLength != 0)) {
            __builtin_trap();
        }
    }
    if (const auto chunk = devservice::parseChunkSize(input); chunk && *chunk < 0) {
        __builtin_trap();
    }
    return 0;
}
