// The devservice's multipart/form-data parser: the first line is the
// Content-Type header value, the rest the body.
#include "MultipartParser.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype eol = input.indexOf('\n');
    const QByteArrayView contentType = eol < 0 ? input : input.first(eol);
    const QByteArrayView body = eol < 0 ? QByteArrayView() : input.sliced(eol + 1);
    const QByteArray boundary = devservice::MultipartParser::boundaryFromContentType(contentType);
    const devservice::MultipartResult result = devservice::MultipartParser::parse(
        body, boundary.isEmpty() ? QByteArrayView("b") : QByteArrayView(boundary));
    for (const devservice::MultipartPart &part : result.parts) {
        // Every part's data lies inside the body.
        if (part.data.size() > 0 && (part.data.data() < body.data() ||
                                     part.data.data() + part.data.size() > body.data() + body.size())) {
            __builtin_trap();
        }
        (void)devservice::MultipartParser::decodeFilename(part.name);
    }
    (void)result.find("file");
    return 0;
}
