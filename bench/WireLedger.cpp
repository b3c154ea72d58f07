// SPDX-License-Identifier: Apache-2.0
#include "WireLedger.h"

#include "base/PacingClock.h"
#include "protocol/ucCOMM.h"

namespace {
/// Start bit, 8 data bits, stop bit.
constexpr double kBitsPerByte = 10.0;
/// The engine sleeps the rest of the command interval only when it is this short.
constexpr double kMaxPacingSleepMs = 10.0;
const QByteArray kDumpRequest("\x02Y\r", 3);
} // namespace

WireLedger::WireLedger(ucCOMM &engine, qint32 lBaudRate, bool bTxOnLine, QObject *parent)
    : QObject(parent),
      m_engine(engine),
      m_dByteMs(kBitsPerByte * 1000.0 / lBaudRate),
      m_bTxOnLine(bTxOnLine)
{
    connect(&engine, &ucCOMM::OnMonitorData, this, &WireLedger::onMonitorData);
    connect(&engine, &ucCOMM::OnError, this, [this] { ++m_lErrors; });
}

void WireLedger::reset()
{
    m_dIdealMs = m_dPauseMs = 0;
    m_dLastTransactionEndMs = -1;
    m_bTransactionOpen = false;
    m_lWritten = m_lRead = 0;
    m_lTransactions = m_lDumpRequests = m_lErrors = 0;
    m_frames.clear();
    m_lLastReadNs = m_lLastReplyEndNs = m_lShortestGapNs = -1;
    m_lGaps = m_lShortGaps = 0;
}

void WireLedger::onMonitorData(bool bIsInputData, const QByteArray &bBuffer)
{
    if (!bIsInputData) {
        onWrite(bBuffer);
        return;
    }
    m_lLastReadNs = pacingclock::nowNs();
    m_lRead += bBuffer.size();
    m_dIdealMs += m_dByteMs * double(bBuffer.size());
}

void WireLedger::onWrite(const QByteArray &bBuffer)
{
    // A transaction ends with the last byte of its response, which has been
    // counted by the time anything else is written.
    if (m_bTransactionOpen)
        m_dLastTransactionEndMs = m_dIdealMs;
    // The dump request goes out raw, outside the paced transactions.
    const bool bTransaction = bBuffer != kDumpRequest;
    countGap(bTransaction);
    m_frames << bBuffer;
    if (bTransaction && m_dLastTransactionEndMs >= 0) {
        const double rest = m_engine.CommandInterval - (m_dIdealMs - m_dLastTransactionEndMs);
        if (rest > 0 && rest < kMaxPacingSleepMs) {
            m_dIdealMs += rest;
            m_dPauseMs += rest;
        }
    }
    m_bTransactionOpen = bTransaction;
    if (bTransaction)
        ++m_lTransactions;
    else
        ++m_lDumpRequests;
    m_lWritten += bBuffer.size();
    if (m_bTxOnLine)
        m_dIdealMs += m_dByteMs * double(bBuffer.size());
}

void WireLedger::countGap(bool bTransaction)
{
    const qint64 now = pacingclock::nowNs();
    if (m_bTransactionOpen)
        m_lLastReplyEndNs = m_lLastReadNs;
    if (!bTransaction || m_lLastReplyEndNs < 0)
        return;
    const qint64 gap = now - m_lLastReplyEndNs;
    ++m_lGaps;
    if (gap < qint64(m_engine.CommandInterval) * 1000000)
        ++m_lShortGaps;
    if (m_lShortestGapNs < 0 || gap < m_lShortestGapNs)
        m_lShortestGapNs = gap;
}
