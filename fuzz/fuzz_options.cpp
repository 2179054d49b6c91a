// SPDX-License-Identifier: GPL-3.0-or-later
// tallywick-count's option parsing: any argument list (NUL-separated, any
// bytes) must parse without crashing, and a list that is taken for counting
// must hold what a run needs.
#include "cli/clioptions.h"
#include "support/filehelpers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QStringList arguments;
    if (!bytes.isEmpty()) {
        for (const QByteArray &argument : bytes.split('\0'))
            arguments << fromNativePath(argument);
    }
    const ParsedArguments parsed = parseArguments(arguments, 4);
    if (parsed.action == ParsedArguments::Action::Fail && parsed.text.isEmpty())
        std::abort();
    if (parsed.action != ParsedArguments::Action::Count)
        return 0;
    const CliOptions &options = parsed.options;
    const QList<Measure> &measures = options.measures;
    if ((options.paths.isEmpty() && options.filesFrom.isEmpty()) || options.jobs < 1 ||
        options.maxDepth < -1 || measures.isEmpty() ||
        !std::is_sorted(measures.begin(), measures.end()) ||
        std::adjacent_find(measures.begin(), measures.end()) != measures.end() ||
        options.excludedNames.contains(QString()) ||
        (options.outputWorkbook && options.outputPath.isEmpty()))
        std::abort();
    return 0;
}
