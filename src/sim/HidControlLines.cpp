/*
 * Collects standard input into lines and answers each one on standard output through one of two
 * handlers. The first handler sees a line first, and the second gets it only when the first
 * returns a null reply. A line cut off by the end of a read waits in a buffer until its newline
 * arrives.
 */
#include "HidControlLines.h"

#include <cerrno>

#include <unistd.h>

#include <QSocketNotifier>

#include "SimControlChannel.h"

HidControlLines::HidControlLines(Handler moduleLines, Handler readerLines, QObject *parent)
    : QObject(parent)
    , m_moduleLines(std::move(moduleLines))
    , m_readerLines(std::move(readerLines))
    , m_notifier(std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read))
{
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &HidControlLines::onReadable);
}

HidControlLines::~HidControlLines() = default;

void HidControlLines::onReadable()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // At end of input the descriptor stays readable, so a notifier left enabled would fire without
    // end.
    if (n <= 0) {
        m_notifier->setEnabled(false);
        emit closed();
        return;
    }
    m_pending.append(buffer, int(n));
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_pending.left(end).trimmed());
        m_pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        QString reply = m_moduleLines(line);
        if (reply.isNull())
            reply = m_readerLines(line);
        SimControlChannel::printLine(reply.toLocal8Bit());
    }
}
