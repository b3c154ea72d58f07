#pragma once
// Step lines and engine messages on stderr, time-stamped "hh:mm:ss - " and
// coloured like the message view when stderr is a terminal.
#include <QString>

#include "cli/CliOptions.h"

class ConsoleLog
{
public:
    ConsoleLog(ColorMode mode, bool quiet);

    /// One message line: time stamp, then the text in its tone's colour.
    void message(const QString &szMsg) const;
    /// A line that is shown even with -q (errors the user must see).
    void error(const QString &szMsg) const;

    bool colored() const { return m_bColor; }

private:
    void write(const QString &szMsg) const;

    bool m_bColor;
    bool m_bQuiet;
};
