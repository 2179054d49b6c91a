// SPDX-License-Identifier: GPL-3.0-or-later
// The worker protocol's decoder on arbitrary bytes: it must never crash, never
// claim more bytes than it was given, and every message it hands back must
// keep the decoder's promises.
#include "engine/workerprotocol.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const DecodedWorkerMessage decoded = decodeWorkerMessage(bytes);
    if (decoded.status != DecodedWorkerMessage::Status::Decoded)
        return 0;
    if (decoded.frameSize > bytes.size())
        std::abort();
    if (const auto *reply = std::get_if<WorkerReply>(&decoded.message)) {
        if (reply->pageCount < 0 || reply->lastPage > reply->pageCount ||
            reply->figures.result().words < 0)
            std::abort();
    }
    return 0;
}
