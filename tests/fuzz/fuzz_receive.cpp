// SPDX-License-Identifier: Apache-2.0
// The engine's receive handler on an in-memory transport: an arbitrary byte
// stream, cut into arbitrary chunks, arrives with no transaction waiting (in
// frame and in pass-through mode), during a transaction (with and without a
// receive checksum) or during a dump. Afterwards the engine is idle again:
// no transaction or dump flag left set, nothing carried over, and a receive
// buffer no larger than what came.
//
// Input: a mode byte, a byte of options, then length-prefixed chunks.
#include "FuzzTargets.h"

#include <QList>

#include "protocol/ucCOMM.h"
#include "reader/ReaderReplies.h"
#include "session/FirmwareGates.h"
#include "support/MemoryTransport.h"

class ucCOMMProbe
{
public:
    /// What holds after any input once the engine's command has returned.
    static void CheckIdle(const ucCOMM &e, qsizetype lFed)
    {
        FUZZ_CHECK(!e.m_bCommandPending, "a transaction is still pending");
        FUZZ_CHECK(e.m_iBusy == 0, QStringLiteral("busy count %1").arg(e.m_iBusy));
        FUZZ_CHECK(!e.m_bDumpReceiving, "a dump is still being received");
        FUZZ_CHECK(e.m_carry.isEmpty(), "bytes after a response were never parsed");
        FUZZ_CHECK(e.m_lRxCount >= 0 && e.m_lRxCount <= e.m_bRxBuffer.size(),
                   QStringLiteral("receive count %1 outside its buffer of %2")
                       .arg(e.m_lRxCount).arg(e.m_bRxBuffer.size()));
        FUZZ_CHECK(e.m_lRxCount <= lFed,
                   QStringLiteral("receive count %1 after %2 bytes").arg(e.m_lRxCount).arg(lFed));
        FUZZ_CHECK(e.m_bRxBuffer.size() <= lFed + 101,
                   QStringLiteral("receive buffer of %1 after %2 bytes")
                       .arg(e.m_bRxBuffer.size()).arg(lFed));
        FUZZ_CHECK(e.m_lDumpPos >= 0 && e.m_lDumpPos <= e.m_lDumpExpected,
                   QStringLiteral("dump position %1 of %2").arg(e.m_lDumpPos).arg(e.m_lDumpExpected));
    }
    /// After a transaction, a frame flag is set only by what came after the
    /// reply: an STX (raised as OnChar once no transaction waits) opens a
    /// frame, a CR (an OnPacket ended by 13) ends one.
    static void CheckFrameFlags(const ucCOMM &e, bool bSTXAfter, bool bCRAfter)
    {
        FUZZ_CHECK(!e.m_bInFrame || bSTXAfter, "a frame is open after the transaction");
        FUZZ_CHECK(!e.m_bFrameEnded || bCRAfter, "a frame end is left set after the transaction");
    }
    /// In frame mode, the packet timer delivers what an unterminated frame
    /// holds. (Pass-through input stays in the buffer for the host to read.)
    static void FirePacketTimer(ucCOMM &e)
    {
        if (e.m_bMSCommMode)
            return;
        e.TimerOnPacket_Timer();
        FUZZ_CHECK(e.m_lRxCount == 0, "the packet timer left bytes in the buffer");
    }
};

namespace {

enum class Mode { IdleFrames, IdlePassThrough, Transaction, TransactionChkSum, Dump, Count };

/// Text delivered as a packet never holds the bytes that delimit frames.
void CheckPacketText(const QString &szData)
{
    for (QChar ch : szData) {
        const ushort c = ch.unicode();
        FUZZ_CHECK(c != 0x02 && c != 0x0D && c != 0x09 && c != 0x0A,
                   QStringLiteral("packet text holds the delimiter 0x%1").arg(c, 2, 16, QLatin1Char('0')));
        FUZZ_CHECK(c <= 0xFF, "packet text holds a character that was no byte");
    }
}

struct Rig
{
    MemoryTransport mem{{QStringLiteral("MEM1")}};
    ucCOMM engine{QList<ucCOMM::Transport>{{&mem, &mem}}};
    qsizetype lFed = 0;

    Rig()
    {
        engine.setCommPort(QStringLiteral("MEM1"));
        engine.setPortOpen(true);
        // The line is proven in step first, as a session's first poll does:
        // the input under test then meets the command itself.
        mem.onWrite = [this](const QByteArray &) { mem.feed(QByteArray("\x02" "AROM-K4410,V1.02R002\r")); };
        engine.GetVersion();
        mem.onWrite = nullptr;
        QObject::connect(&engine, &ucCOMM::OnPacket, &engine,
                         [](const QString &szData, qint16) { CheckPacketText(szData); });
    }
    void feed(const QByteArray &bChunk)
    {
        lFed += bChunk.size();
        mem.feed(bChunk);
    }
    void feedAll(QList<QByteArray> &chunks, qsizetype n)
    {
        while (n-- > 0 && !chunks.isEmpty())
            feed(chunks.takeFirst());
    }
};

void RunTransaction(Rig &rig, QList<QByteArray> &chunks, bool bRxChkSum)
{
    // The reply arrives while the frame goes out; the wait then ends at its
    // first look, with or without a complete response, instead of timing out.
    bool bFed = false, bSTXAfter = false, bCRAfter = false;
    rig.mem.onWrite = [&](const QByteArray &) {
        rig.feedAll(chunks, chunks.size());
        rig.engine.Cancel = true;
        bFed = true;
    };
    QObject context; // the watchers below end with this function
    QObject::connect(&rig.engine, &ucCOMM::OnChar, &context,
                     [&](quint8 b) { bSTXAfter = bSTXAfter || (bFed && b == 0x02); });
    QObject::connect(&rig.engine, &ucCOMM::OnPacket, &context,
                     [&](const QString &, qint16 iEnd) { bCRAfter = bCRAfter || (bFed && iEnd == 13); });
    const QString szResult = rig.engine.SendZelnetCMD(QStringLiteral("V"), false, bRxChkSum, 1000);
    rig.mem.onWrite = nullptr;
    ucCOMMProbe::CheckFrameFlags(rig.engine, bSTXAfter, bCRAfter);
    CheckPacketText(szResult);
    // What the identity replies are read into when the reply answers "V" or "D".
    QString szROMSN, szVersion, szProduct;
    if (ReaderReplies::SplitVersion(szResult, szROMSN, szVersion))
        (void)FirmwareGates::For(szROMSN, szVersion);
    (void)ReaderReplies::ProductName(szResult, szProduct);
}

void RunDump(Rig &rig, QList<QByteArray> &chunks, quint8 bOptions)
{
    // Readings of 1-16 bytes are reached by short inputs; every eighth input
    // reads the real 512.
    QByteArray bBuffer((bOptions & 0x80) ? 512 : (bOptions & 0x0F) + 1, '\0');
    const bool bAllow = bOptions & 0x40;
    QObject::connect(&rig.engine, &ucCOMM::OnDumpDifference, &rig.engine,
                     [bAllow](qint32, bool &bAllowed) { bAllowed = bAllow; });
    // The first request gets the first half of the chunks, the second the rest.
    qsizetype lFirst = (chunks.size() + 1) / 2;
    rig.mem.onWrite = [&](const QByteArray &) {
        rig.feedAll(chunks, lFirst ? lFirst : chunks.size());
        lFirst = 0;
        rig.engine.Cancel = true;
    };
    rig.engine.Dump(bBuffer);
    rig.mem.onWrite = nullptr;
    FUZZ_CHECK(bBuffer.size() == ((bOptions & 0x80) ? 512 : (bOptions & 0x0F) + 1),
               "the dump changed the size of its buffer");
}

} // namespace

int fuzz::Receive(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const auto mode = Mode(in.byte() % quint8(Mode::Count));
    const quint8 bOptions = in.byte();
    QList<QByteArray> chunks;
    while (!in.atEnd())
        chunks.append(in.chunk());

    Rig rig;
    rig.engine.setMSCommMode(mode == Mode::IdlePassThrough);
    switch (mode) {
    case Mode::IdleFrames:
    case Mode::IdlePassThrough:
        rig.feedAll(chunks, chunks.size());
        break;
    case Mode::Transaction:
    case Mode::TransactionChkSum:
        RunTransaction(rig, chunks, mode == Mode::TransactionChkSum);
        break;
    case Mode::Dump:
        RunDump(rig, chunks, bOptions);
        break;
    case Mode::Count:
        break;
    }
    ucCOMMProbe::CheckIdle(rig.engine, rig.lFed);
    ucCOMMProbe::FirePacketTimer(rig.engine);
    return 0;
}
