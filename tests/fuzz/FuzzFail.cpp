// SPDX-License-Identifier: Apache-2.0
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Writes place and property to stderr, flushed before the abort, which runs no exit handlers.
void Fail(const char *szFile, int iLine, const QString &szWhat)
{
    std::fprintf(stderr, "%s:%d: property broken: %s\n", szFile, iLine, qPrintable(szWhat));
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
