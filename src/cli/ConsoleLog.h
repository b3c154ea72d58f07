// SPDX-License-Identifier: Apache-2.0
#pragma once
// Step lines and engine messages on stderr, time-stamped "hh:mm:ss - " and
// coloured like the message view when stderr is a terminal; and, on a
// terminal, the status lines of long operations, kept below the log lines.
#include <QList>
#include <QPair>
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
    /// Shows or updates the status line of szKey ("" for the command's own,
    /// a port while provisioning: one line each, in the order they first
    /// came); only on a terminal and without -q. Each message is written
    /// above the status lines, which are then drawn again below it.
    void status(const QString &szKey, const QString &szText) const;
    /// Takes szKey's status line away (its operation ended).
    void endStatus(const QString &szKey) const;
    /// Erases every status line.
    void endProgress() const;

    bool colored() const { return m_bColor; }

private:
    void write(const QString &szMsg) const;
    void eraseStatus() const;
    void drawStatus() const;

    bool m_bColor;
    bool m_bQuiet;
    bool m_bProgress;                 ///< stderr is a terminal and not -q
    int m_iColumns = 80;              ///< the terminal's width: a status line never wraps
    mutable QList<QPair<QString, QString>> m_Status; ///< key, text: the status lines
    mutable int m_iDrawn = 0;         ///< status lines on the screen now
};
