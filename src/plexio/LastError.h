// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reason the latest call on a handle failed, kept per thread so that two
// threads never see each other's failures. The exports clear it as each call
// starts; whatever fails below records why.
#include <string>

namespace plexio {

struct LastError {
    int handle = 0;   ///< the handle of the call it belongs to
    int code = 0;     ///< errno-like; 0 = no failure
    std::string text; ///< a sentence for people, 8-bit
};

/// Starts a call on hPlex: forgets the previous failure of this thread.
void beginCall(int hPlex);
/// Records why the current call fails (the first reason recorded wins).
void failCall(int code, std::string text);
/// This thread's record of its latest call.
const LastError &lastError();

} // namespace plexio
