// SPDX-License-Identifier: Apache-2.0
#include "SimControlChannel.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include <QSocketNotifier>


// Feeds commands from standard input to a handler and prints its replies. The notifier calls
// onReadable(), which collects raw bytes in m_pending, cuts out complete lines and answers them in
// order; an unfinished line waits there for the next read.
SimControlChannel::SimControlChannel(LineHandler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_notifier(std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read))
{
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SimControlChannel::onReadable);
}

SimControlChannel::~SimControlChannel() = default;

void SimControlChannel::printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void SimControlChannel::onReadable()
{
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        // At end of input the descriptor stays readable, so a notifier left enabled would fire
        // without end.
        m_notifier->setEnabled(false);
        emit closed();
        return;
    }
    m_pending.append(buffer, int(n));
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        // Blank lines get no reply, so a sender must not wait for one.
        if (!line.isEmpty())
            printLine(m_handler(QString::fromLocal8Bit(line)).toLocal8Bit());
    }
}
