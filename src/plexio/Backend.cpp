// SPDX-License-Identifier: Apache-2.0
#include "Backend.h"

#include <cstdlib>

#include "HidrawBackend.h"
#include "SimBackend.h"

namespace plexio {

std::unique_ptr<Backend> Backend::fromEnvironment()
{
    const char *sim = std::getenv("PLEXIO_SIM");
    // An empty PLEXIO_SIM counts as unset, so a script can blank the variable to get the hidraw
    // devices again.
    if (sim != nullptr && *sim != '\0')
        return std::make_unique<SimBackend>(SimBackend::splitPaths(sim));
    return HidrawBackend::create();
}

} // namespace plexio
