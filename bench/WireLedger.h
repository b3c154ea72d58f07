// SPDX-License-Identifier: Apache-2.0
#pragma once
// The shortest time the traffic the engine exchanged could have taken: every
// byte that crossed the reader's serial line at its byte time, plus the pause
// the protocol makes the engine keep between two transactions. Fed from the
// engine's OnMonitorData, so it counts what really went over the line.
#include <QByteArray>
#include <QList>
#include <QObject>

class ucCOMM;

class WireLedger : public QObject
{
    Q_OBJECT
public:
    /// Host-to-reader bytes cost their byte time only when bTxOnLine: the
    /// simulated HID module hands the host's bytes to the reader at once.
    WireLedger(ucCOMM &engine, qint32 lBaudRate, bool bTxOnLine, QObject *parent = nullptr);

    /// Forgets everything counted so far; the next transaction is taken as
    /// the first (the caller lets the command interval pass before it).
    void reset();

    /// The wire limit in seconds of everything counted since reset().
    double limitSeconds() const { return m_dIdealMs / 1000.0; }
    qint64 bytesWritten() const { return m_lWritten; }
    qint64 bytesRead() const { return m_lRead; }
    qint32 transactions() const { return m_lTransactions; }
    qint32 dumpRequests() const { return m_lDumpRequests; }
    /// Pauses between transactions, in ms, included in the limit.
    double pauseMs() const { return m_dPauseMs; }
    /// OnError lines since reset(): retries whose pauses the limit leaves out.
    qint32 errors() const { return m_lErrors; }
    /// Every block written since reset(), in order: what a floor client replays.
    const QList<QByteArray> &frames() const { return m_frames; }
    /// Gaps from a transaction's last received byte to the next frame, and
    /// how many of them were shorter than the command interval.
    qint32 gaps() const { return m_lGaps; }
    qint32 shortGaps() const { return m_lShortGaps; }
    /// The shortest of those gaps in ms; 0 when there was none.
    double shortestGapMs() const { return m_lShortestGapNs < 0 ? 0 : double(m_lShortestGapNs) / 1e6; }

private:
    void onMonitorData(bool bIsInputData, const QByteArray &bBuffer);
    void onWrite(const QByteArray &bBuffer);
    void countGap(bool bTransaction);

    const ucCOMM &m_engine;
    double m_dByteMs;
    bool m_bTxOnLine;
    double m_dIdealMs = 0;
    double m_dPauseMs = 0;
    double m_dLastTransactionEndMs = -1; // -1: no transaction yet
    bool m_bTransactionOpen = false;
    qint64 m_lWritten = 0;
    qint64 m_lRead = 0;
    qint32 m_lTransactions = 0;
    qint32 m_lDumpRequests = 0;
    qint32 m_lErrors = 0;
    QList<QByteArray> m_frames;
    qint64 m_lLastReadNs = -1;    // when the open transaction's latest bytes came
    qint64 m_lLastReplyEndNs = -1; // ... and the last transaction's reply ended
    qint32 m_lGaps = 0;
    qint32 m_lShortGaps = 0;
    qint64 m_lShortestGapNs = -1;
};
