// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a scan recognises the reader it looks for in the answer to a poll.
#include <QString>

class ScanPattern
{
public:
    /// Whether the whole of szText matches szPattern: "*" any run of
    /// characters, "?" any one character, "#" any digit, "[list]" any one
    /// character of the list, "[!list]" any one character not in it. A list
    /// may hold ranges ("A-Z"); a "-" at either end of it is itself. A "["
    /// without its "]" is a plain character. Letter case counts.
    static bool Matches(const QString &szText, const QString &szPattern);

    /// The scan's test: a non-empty answer that contains szCheck or matches
    /// it as a pattern. Both are compared as given (the scan upper-cases them).
    static bool Accepts(const QString &szAnswer, const QString &szCheck);
};
