#pragma once
// Exit codes of every brix-cli command.
enum ExitCode : int {
    ExitOk = 0,        ///< success
    ExitFailed = 1,    ///< the operation failed: a step NG, or a difference for diff
    ExitUsage = 2,     ///< usage error
    ExitNoReader = 3,  ///< no reader found
};
