// SPDX-License-Identifier: Apache-2.0
#include "LastError.h"

namespace plexio {
namespace {
thread_local LastError t_lastError;
}

void beginCall(int hPlex)
{
    t_lastError.handle = hPlex;
    t_lastError.code = 0;
    t_lastError.text.clear();
}

void failCall(int code, std::string text)
{
    // The innermost failure says the most; callers further up only repeat it.
    if (t_lastError.code != 0 || !t_lastError.text.empty())
        return;
    t_lastError.code = code;
    t_lastError.text = std::move(text);
}

const LastError &lastError()
{
    return t_lastError;
}

} // namespace plexio
