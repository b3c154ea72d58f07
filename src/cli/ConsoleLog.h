// SPDX-License-Identifier: Apache-2.0
#pragma once
// Step lines and engine messages on stderr, time-stamped "hh:mm:ss - " and
// coloured like the message view when stderr is a terminal; and the one
// self-erasing progress line of a long operation.
#include <QString>

#include "cli/CliOptions.h"

class ConsoleLog
{
public:
    ConsoleLog(ColorMode mode, bool quiet);

    /// One message line: time stamp, then the text in its tone's colour.
    /// With -q only NG lines are shown: quiet hides progress, never failure.
    void message(const QString &szMsg) const;
    /// A line that is shown even with -q (errors the user must see).
    void error(const QString &szMsg) const;
    /// Shows or updates the progress line ("Read 45%"); only on a terminal
    /// and without -q. The next message erases it first.
    void progress(const QString &szLabel, int iPercent) const;
    /// Erases the progress line, if one is shown.
    void endProgress() const;

    bool colored() const { return m_bColor; }

private:
    void write(const QString &szMsg) const;

    bool m_bColor;
    bool m_bQuiet;
    bool m_bProgress;                 ///< stderr is a terminal and not -q
    mutable bool m_bProgressShown = false;
    mutable QString m_szProgress;     ///< the progress line as last drawn
};
