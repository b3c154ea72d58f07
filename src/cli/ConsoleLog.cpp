#include "cli/ConsoleLog.h"

#include <cstdio>
#include <unistd.h>

#include <QTime>

#include "textenc/MessageTone.h"

namespace {

bool wantColor(ColorMode mode)
{
    if (mode == ColorMode::Never || qEnvironmentVariableIsSet("NO_COLOR"))
        return false;
    if (mode == ColorMode::Always)
        return true;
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

ConsoleLog::ConsoleLog(ColorMode mode, bool quiet) : m_bColor(wantColor(mode)), m_bQuiet(quiet) {}

void ConsoleLog::message(const QString &szMsg) const
{
    if (!m_bQuiet)
        write(szMsg);
}

void ConsoleLog::error(const QString &szMsg) const { write(szMsg); }

void ConsoleLog::write(const QString &szMsg) const
{
    const QByteArray stamp = QTime::currentTime().toString(QStringLiteral("hh:mm:ss - ")).toLatin1();
    const QByteArray text = szMsg.toLocal8Bit();
    const auto tone = textenc::toneOf(szMsg);
    if (m_bColor && tone != textenc::MessageTone::Plain)
        std::fprintf(stderr, "%s%s%s\033[0m\n", stamp.constData(), colorOf(tone), text.constData());
    else
        std::fprintf(stderr, "%s%s\n", stamp.constData(), text.constData());
    std::fflush(stderr);
}
