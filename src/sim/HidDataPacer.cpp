#include "HidDataPacer.h"

#include <algorithm>

HidDataPacer::HidDataPacer(QObject *parent)
    : QObject(parent)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HidDataPacer::pump);
}

void HidDataPacer::send(const QByteArray &bytes, int pauseMs)
{
    if (bytes.isEmpty())
        return;
    const qint64 byteNs = m_paced ? 10'000'000'000LL / m_baud : 0;
    qint64 at = std::max(m_clock.nsecsElapsed() + qint64(pauseMs) * 1'000'000, m_lineFreeNs);
    for (int offset = 0; offset < bytes.size(); offset += kPieceSize) {
        const QByteArray piece = bytes.mid(offset, kPieceSize);
        at += byteNs * piece.size();
        m_queue.push_back({at, piece});
    }
    m_lineFreeNs = at;
    schedule();
}

void HidDataPacer::clear()
{
    m_queue.clear();
    m_timer.stop();
    m_lineFreeNs = 0;
}

void HidDataPacer::pump()
{
    const qint64 now = m_clock.nsecsElapsed();
    while (!m_queue.empty() && m_queue.front().dueNs <= now) {
        const QByteArray piece = m_queue.front().bytes;
        m_queue.pop_front();
        emit ready(piece);
    }
    schedule();
}

void HidDataPacer::schedule()
{
    if (m_queue.empty())
        return;
    const qint64 waitNs = m_queue.front().dueNs - m_clock.nsecsElapsed();
    m_timer.start(int(std::max<qint64>(0, (waitNs + 999'999) / 1'000'000)));
}
