// SPDX-License-Identifier: Apache-2.0
#include "cli/ConsoleLog.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QTime>

#include "textenc/MessageTone.h"

namespace {

// An explicit mode decides by itself; NO_COLOR and the terminal test count only for Auto, and
// there a non-empty NO_COLOR wins even on a terminal.
bool wantColor(ColorMode mode)
{
    if (mode != ColorMode::Auto)
        return mode == ColorMode::Always;
    // An empty NO_COLOR is not a request (no-color.org).
    if (!qEnvironmentVariableIsEmpty("NO_COLOR"))
        return false;
    return isatty(STDERR_FILENO) == 1;
}

const char *colorOf(textenc::MessageTone tone)
{
    switch (tone) {
    case textenc::MessageTone::Ok: return "\033[34m"; // blue
    case textenc::MessageTone::Ng: return "\033[31m"; // red
    case textenc::MessageTone::Plain: break;
    }
    return "";
}

} // namespace

// The width is read once here, so status lines keep to it even if the terminal is resized later.
ConsoleLog::ConsoleLog(ColorMode mode, bool quiet)
    : m_bColor(wantColor(mode)), m_bQuiet(quiet), m_bProgress(!quiet && isatty(STDERR_FILENO) == 1)
{
    struct winsize size {};
    // A width of 0 or 1 is refused because drawStatus() cuts each line to m_iColumns - 1
    // characters, which would leave no text; the default of 80 then stays.
    if (m_bProgress && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        m_iColumns = size.ws_col;
}

void ConsoleLog::message(const QString &szMsg) const
{
    if (!m_bQuiet || textenc::toneOf(szMsg) == textenc::MessageTone::Ng)
        write(szMsg);
}

void ConsoleLog::error(const QString &szMsg) const { write(szMsg); }

void ConsoleLog::status(const QString &szKey, const QString &szText) const
{
    if (!m_bProgress)
        return;
    auto it = std::find_if(m_Status.begin(), m_Status.end(), [&](const auto &line) { return line.first == szKey; });
    // The same text is skipped only while every status line is on the screen, so lines that were
    // erased still come back.
    if (it != m_Status.end() && it->second == szText && m_iDrawn == m_Status.size())
        return; // redraw only what changed
    if (it == m_Status.end())
        m_Status.append({szKey, szText});
    else
        it->second = szText;
    // The list may already be one longer than what is drawn; eraseStatus() goes by m_iDrawn, so
    // the order is sound.
    eraseStatus();
    drawStatus();
}

void ConsoleLog::endStatus(const QString &szKey) const
{
    const auto removed = std::remove_if(m_Status.begin(), m_Status.end(),
                                        [&](const auto &line) { return line.first == szKey; });
    if (removed == m_Status.end())
        return;
    m_Status.erase(removed, m_Status.end());
    eraseStatus();
    drawStatus();
}

void ConsoleLog::endProgress() const
{
    eraseStatus();
    m_Status.clear();
}

// Clears the last line, then moves up and clears once for each line above it: with m_iDrawn at 3,
// one clear and two steps up. The cursor ends in the first column of the top status line, where
// the next output starts.
void ConsoleLog::eraseStatus() const
{
    if (m_iDrawn == 0)
        return;
    // The cursor stands on the last status line: clear it and those above.
    std::fputs("\r\033[K", stderr);
    for (int i = 1; i < m_iDrawn; ++i)
        std::fputs("\033[A\033[K", stderr);
    std::fflush(stderr);
    m_iDrawn = 0;
}

// No newline follows the last line, so the cursor stays on it, as eraseStatus() expects.
void ConsoleLog::drawStatus() const
{
    QByteArray text;
    for (const auto &line : std::as_const(m_Status)) {
        if (!text.isEmpty())
            text += '\n';
        // With 80 columns at most 79 characters are kept; a line that wrapped would take more rows
        // than m_iDrawn counts.
        text += line.second.left(m_iColumns - 1).toLocal8Bit();
    }
    if (text.isEmpty())
        return;
    std::fputs(text.constData(), stderr);
    std::fflush(stderr);
    m_iDrawn = int(m_Status.size());
}

// The status lines make room, the message ends in a newline, and they are drawn again below it.
// Without progress lines m_Status stays empty, so both steps do nothing.
void ConsoleLog::write(const QString &szMsg) const
{
    eraseStatus();
    const QByteArray stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss - ")).toLatin1();
    const QByteArray text = szMsg.toLocal8Bit();
    const auto tone = textenc::toneOf(szMsg);
    if (m_bColor && tone != textenc::MessageTone::Plain)
        std::fprintf(stderr, "%s%s%s\033[0m\n", stamp.constData(), colorOf(tone), text.constData());
    else
        std::fprintf(stderr, "%s%s\n", stamp.constData(), text.constData());
    drawStatus();
    std::fflush(stderr);
}
