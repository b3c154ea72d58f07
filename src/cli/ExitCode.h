// SPDX-License-Identifier: Apache-2.0
#pragma once
// Exit codes of every brix-cli command (listed in the help and the README).
enum ExitCode : int {
    ExitOk = 0,              ///< success
    ExitFailed = 1,          ///< the operation failed: a step NG, or a difference for diff
    ExitUsage = 2,           ///< usage error
    ExitNoReader = 3,        ///< no reader found, or none answered on the named port
    ExitPortUnavailable = 4, ///< the named port could not be opened: missing, permission, busy
    ExitInterrupted = 130,   ///< stopped by Ctrl-C (or SIGTERM), as a shell reports SIGINT
};
