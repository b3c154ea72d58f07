// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reader's serial output as the interface module passes it on: at the
// byte time of the module's baud rate (10 bits a byte), one HID report's
// worth at a time, so a long answer such as the dump trickles in as it
// would from a real module.
#include <deque>

#include <QByteArray>
#include <QObject>

#include "PreciseAlarm.h"

class HidDataPacer : public QObject
{
    Q_OBJECT
public:
    /// Bytes handed on in one piece at most (one report's payload).
    static constexpr int kPieceSize = 62;

    explicit HidDataPacer(QObject *parent = nullptr);

    void setBaudRate(int baud) { m_baud = baud > 0 ? baud : 19200; }
    /// Off: every piece is due as soon as its pause is over.
    void setPaced(bool paced) { m_paced = paced; }
    /// Queues bytes to start pauseMs after now or after the bytes before, whichever is later.
    void send(const QByteArray &bytes, int pauseMs);
    /// Drops everything not yet handed on.
    void clear();

signals:
    void ready(const QByteArray &piece);

private:
    struct Piece {
        qint64 dueNs = 0;
        QByteArray bytes;
    };

    void pump();
    void schedule();

    std::deque<Piece> m_queue;
    PreciseAlarm m_alarm; // byte times are finer than a millisecond timer
    qint64 m_lineFreeNs = 0;
    int m_baud = 19200;
    bool m_paced = true;
};
