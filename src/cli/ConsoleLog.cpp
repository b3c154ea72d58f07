// SPDX-License-Identifier: Apache-2.0
#include "cli/ConsoleLog.h"

#include <cstdio>
#include <unistd.h>

#include <QTime>

#include "textenc/MessageTone.h"

namespace {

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

ConsoleLog::ConsoleLog(ColorMode mode, bool quiet)
    : m_bColor(wantColor(mode)), m_bQuiet(quiet), m_bProgress(!quiet && isatty(STDERR_FILENO) == 1)
{
}

void ConsoleLog::message(const QString &szMsg) const
{
    if (!m_bQuiet || textenc::toneOf(szMsg) == textenc::MessageTone::Ng)
        write(szMsg);
}

void ConsoleLog::error(const QString &szMsg) const { write(szMsg); }

void ConsoleLog::progress(const QString &szLabel, int iPercent) const
{
    if (!m_bProgress)
        return;
    const QString text = QStringLiteral("%1 %2%").arg(szLabel).arg(qBound(0, iPercent, 100));
    if (m_bProgressShown && text == m_szProgress)
        return; // redraw only what changed
    m_szProgress = text;
    std::fprintf(stderr, "\r\033[K%s", text.toLocal8Bit().constData());
    std::fflush(stderr);
    m_bProgressShown = true;
}

void ConsoleLog::endProgress() const
{
    if (!m_bProgressShown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_bProgressShown = false;
}

void ConsoleLog::write(const QString &szMsg) const
{
    endProgress();
    const QByteArray stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss - ")).toLatin1();
    const QByteArray text = szMsg.toLocal8Bit();
    const auto tone = textenc::toneOf(szMsg);
    if (m_bColor && tone != textenc::MessageTone::Plain)
        std::fprintf(stderr, "%s%s%s\033[0m\n", stamp.constData(), colorOf(tone), text.constData());
    else
        std::fprintf(stderr, "%s%s\n", stamp.constData(), text.constData());
    std::fflush(stderr);
}
