// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit report's "NumberOfPages:" reader on arbitrary reports: it must
// never crash, and never give a negative count.
#include "engine/pagecount.h"
#include "support/failurereport.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray report(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    CollectingFailureSink failures;
    if (parseNumberOfPages(report, failures) < 0)
        std::abort();
    return 0;
}
