// SPDX-License-Identifier: Apache-2.0
#include "HidDataPacer.h"

#include <algorithm>

HidDataPacer::HidDataPacer(QObject *parent)
    : QObject(parent)
{
    connect(&m_alarm, &PreciseAlarm::fired, this, &HidDataPacer::pump);
}

void HidDataPacer::send(const QByteArray &bytes, int pauseMs)
{
    if (bytes.isEmpty())
        return;
    // Ten bits a byte: at 19200 baud this is 520833 ns, so a full 62-byte piece takes about 32.3
    // ms.
    const qint64 byteNs = m_paced ? 10'000'000'000LL / m_baud : 0;
    qint64 at = std::max(PreciseAlarm::now() + qint64(pauseMs) * 1'000'000, m_lineFreeNs);
    for (int offset = 0; offset < bytes.size(); offset += kPieceSize) {
        const QByteArray piece = bytes.mid(offset, kPieceSize);
        // A piece falls due when its last byte would have arrived, not its first.
        at += byteNs * piece.size();
        m_queue.push_back({at, piece});
    }
    m_lineFreeNs = at;
    schedule();
}

void HidDataPacer::clear()
{
    m_queue.clear();
    m_alarm.stop();
    m_lineFreeNs = 0;
}

void HidDataPacer::pump()
{
    const qint64 now = PreciseAlarm::now();
    while (!m_queue.empty() && m_queue.front().dueNs <= now) {
        const QByteArray piece = m_queue.front().bytes;
        // Removed before the signal goes out, so a slot may call send() or clear() without
        // upsetting the loop.
        m_queue.pop_front();
        emit ready(piece);
    }
    schedule();
}

void HidDataPacer::schedule()
{
    if (m_queue.empty())
        return;
    m_alarm.startAt(m_queue.front().dueNs);
}
