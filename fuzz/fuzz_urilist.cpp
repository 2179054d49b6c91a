// SPDX-License-Identifier: GPL-3.0-or-later
// The text/uri-list of a drop: any bytes a file manager (or anything else)
// sends must decode without crashing.
#include "desktop/listview.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ListView::localPathsFromUriList(
        QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
