// Every JSON record decoder of the client: the first byte picks the decoder,
// the rest is the body. A decoder may refuse (DecodingError), nothing else.
#include "platform/Error.h"
#include "session/SessionRecords.h"
#include "upload/UploadRecords.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    try {
        switch (data[0] % 6) {
        case 0:
            (void)dropvane::UploadResponse::decode(body);
            break;
        case 1:
            (void)dropvane::ChunkedSessionResponse::decode(body);
            break;
        case 2:
            (void)dropvane::ValidationErrorResponse::decode(body);
            break;
        case 3:
            (void)dropvane::UserResponse::decode(body);
            break;
        case 4:
            (void)dropvane::SpacesResponse::decode(body);
            break;
        case 5: {
            const QList<dropvane::Account> accounts = dropvane::Account::decodeList(body);
            // What was read is written back in the same form.
            if (dropvane::Account::decodeList(dropvane::Account::encodeList(accounts)) != accounts) {
                __builtin_trap();
            }
            break;
        }
        }
    } catch (const dropvane::DecodingError &) {
    }
    return 0;
}
