// SPDX-License-Identifier: Apache-2.0
#pragma once
// The simulated reader's serial line: a pseudo-terminal whose slave side the
// host opens like a serial port. Bytes heard at the reader's own baud rate
// are passed on once they would have crossed the line; bytes sent go out
// paced at that rate (10 bits a byte), after the pause each chunk asks for. At any other line speed the reader neither
// hears nor is heard, as with a real UART.
#include <deque>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include "PreciseAlarm.h"

class QSocketNotifier;

class PtyLink : public QObject
{
    Q_OBJECT
public:
    explicit PtyLink(QObject *parent = nullptr);
    ~PtyLink() override;

    /// Creates the pseudo-terminal; on failure says why.
    bool open(QString *error);
    /// The device the host opens, such as /dev/pts/3.
    QString slavePath() const { return m_slavePath; }

    /// 0 hears and is heard at any speed: the caller checks lineSpeed() itself.
    void setBaud(int baud) { m_baud = baud; }
    int baud() const { return m_baud; }
    /// Off: bytes go out as fast as the kernel takes them.
    void setPaced(bool paced) { m_paced = paced; }
    /// The speed the host has set on its side, -1 when unknown.
    int lineSpeed() const;

    /// When the host's first byte was read and the last byte of an answer
    /// was written since the last call, in ns on the monotonic clock (-1:
    /// none); starts counting anew. Lets a benchmark see a whole program's
    /// cost before its first frame and after its last reply.
    QString takeLineTimes();

    /// Queues bytes for the line, to start pauseMs after now or after the
    /// bytes queued before, whichever is later.
    void send(const QByteArray &bytes, int pauseMs);

signals:
    /// Bytes the host wrote while its line speed matched the reader's.
    void received(const QByteArray &bytes);

private:
    struct Chunk {
        QByteArray bytes;
        qint64 queuedNs = 0;
        qint64 pauseNs = 0;
        qint64 startNs = -1; ///< when the first byte may begin, once known
        int written = 0;
    };

    void onReadable();
    void deliver();
    void pump();
    bool speedMatches() const { return m_baud == 0 || lineSpeed() == m_baud; }
    qint64 byteNs() const;

    int m_master = -1;
    int m_slave = -1; ///< held open so the host's close never hangs up the master
    QString m_slavePath;
    int m_baud = 19200;
    bool m_paced = true;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    PreciseAlarm m_pumpAlarm;
    PreciseAlarm m_deliverAlarm;
    QByteArray m_heard;      ///< host bytes still crossing the line
    qint64 m_heardDoneNs = 0; ///< when the last of them has arrived
    qint64 m_answerFromNs = -1; ///< while the reader hears a block: when its last byte arrived
    QTimer m_retryRead; ///< re-arms reading after an I/O error on the master
    std::deque<Chunk> m_queue;
    qint64 m_lineFreeNs = 0; ///< end of the last byte put on the line
    qint64 m_firstReadNs = -1; ///< of takeLineTimes()
    qint64 m_lastWriteNs = -1;
};
