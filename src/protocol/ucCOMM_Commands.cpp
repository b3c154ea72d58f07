// SPDX-License-Identifier: Apache-2.0
// The reader commands built on the transaction, and the register dump.
#include "protocol/ucCOMM.h"

#include <utility>

#include "base/EventWait.h"

#include "textenc/modByte.h"
#include "transport/clsIMScomm.h"

namespace {

constexpr int kRegisterAttempts = 3;
constexpr qint32 kRetryPauseMs = 50;
/// How long the reader may take before the first byte of a dump.
constexpr qint32 kDumpFirstByteMs = 10000;
/// The reader answers N07 while its EEPROM is still busy with the last write.
constexpr quint32 kErrEepromBusy = 7;

QString hexDigits(quint32 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

/// Two digits up to 255, otherwise four digits of the low 16 bits.
QString addressHex(qint32 lAddr)
{
    if (lAddr >= 0 && lAddr <= 0xFF)
        return hexDigits(static_cast<quint32>(lAddr), 2);
    return hexDigits(static_cast<quint32>(lAddr) & 0xFFFF, 4);
}

/// The hexadecimal number leading `text` ("" gives 0); false when it does not
/// fit one register byte.
bool registerValue(QStringView text, quint8 &bValue)
{
    quint32 value = 0;
    for (QChar c : text) {
        const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
        if (digit < 0)
            break;
        value = value * 16 + static_cast<quint32>(digit);
        if (value > 0xFF)
            return false;
    }
    bValue = static_cast<quint8>(value);
    return true;
}

/// The text after the status letter "A" and an optional ",".
QString afterAck(const QString &response)
{
    QString rest = response.mid(1);
    if (rest.startsWith(QLatin1Char(',')))
        rest.remove(0, 1);
    return rest;
}

/// The run of lCount elements from lStart, or false when it leaves the array.
bool runFits(qint32 lCount, qint32 lStart, qsizetype lSize)
{
    return lCount > 0 && lStart >= 0 && static_cast<qsizetype>(lStart) + lCount <= lSize;
}

} // namespace

QString ucCOMM::GetVersion()
{
    const QString response = SendZelnetCMD(QStringLiteral("V"), false, false, -1);
    return response.startsWith(QLatin1Char('A')) ? afterAck(response) : QString();
}

QString ucCOMM::Polling(quint8 bID, bool bNoID)
{
    QString szCMD = QStringLiteral("D");
    if (!bNoID)
        szCMD += hexDigits(bID, 2);
    const QString response = SendZelnetCMD(szCMD, false, false, -1);
    if (!response.startsWith(QLatin1Char('A')))
        return QString();
    m_szAutoScanReceive = afterAck(response);
    return m_szAutoScanReceive;
}

QString ucCOMM::GotoISP()
{
    return SendZelnetCMD(QStringLiteral("X"), false, false, -1);
}

bool ucCOMM::GetRegister(qint32 lAddr, quint8 &bValue)
{
    const QString szCMD = QStringLiteral("B") + addressHex(lAddr);
    const QString szPrefix = QStringLiteral("GetRegister - Reg=%1, Err=").arg(lAddr);
    for (int attempt = 1; attempt <= kRegisterAttempts && !Cancel; ++attempt) {
        const QString response = SendZelnetCMD(szCMD, false, true, -1);
        // A port closed under the command (the reader unplugged) answers
        // nothing ever again: no retry, and no time-out to report.
        if (Cancel || !PortOpen())
            return false;
        quint8 value = 0;
        if (response.startsWith(QLatin1Char('A'))
            && registerValue(QStringView(response).mid(1), value)) {
            bValue = value;
            return true;
        }
        Q_EMIT OnError(szPrefix + response);
        if (response.startsWith(QLatin1Char('N')))
            return false;
        if (attempt < kRegisterAttempts)
            EventWait::Sleep(kRetryPauseMs);
    }
    return false;
}

bool ucCOMM::SetRegister(qint32 lAddr, quint8 bValue)
{
    const QString szCMD =
        QStringLiteral("C") + addressHex(lAddr) + QLatin1Char(',') + hexDigits(bValue, 2);
    const QString szPrefix = QStringLiteral("SetRegister - Reg=%1, Err=").arg(lAddr);
    for (int attempt = 1; attempt <= kRegisterAttempts && !Cancel; ++attempt) {
        const QString response = SendZelnetCMD(szCMD, true, false, -1);
        if (Cancel || !PortOpen()) // unplugged: see GetRegister
            return false;
        if (response == QLatin1String("A"))
            return true;
        if (response.startsWith(QLatin1Char('N'))) {
            Q_EMIT OnError(szPrefix + response);
            const quint32 code = modByte::LeadingHexValue(QStringView(response).mid(1));
            if (attempt > 1 || code != kErrEepromBusy)
                return false;
        } else {
            Q_EMIT OnError(szPrefix + QStringLiteral("Timeout"));
        }
        if (attempt < kRegisterAttempts)
            EventWait::Sleep(kRetryPauseMs);
    }
    return false;
}

bool ucCOMM::GetRegisterEx(qint32 lAddr, QByteArray &bValue, qint32 lCount, qint32 lStart,
                           bool bTerminalChar)
{
    const qint32 n = lCount == -1 ? static_cast<qint32>(bValue.size()) : lCount;
    if (!runFits(n, lStart, bValue.size()))
        return false;
    bool bResult = false;
    for (qint32 i = 0; i < n; ++i) {
        quint8 value = static_cast<quint8>(bValue[lStart + i]);
        bResult = GetRegister(lAddr + i, value);
        if (!bResult)
            break;
        bValue[lStart + i] = static_cast<char>(value);
        if (bTerminalChar && (value == 0x00 || value == 0xFF)) {
            for (qint32 j = i + 1; j < n; ++j)
                bValue[lStart + j] = 0;
            break;
        }
    }
    return bResult;
}

bool ucCOMM::SetRegisterEx(qint32 lAddr, const QByteArray &bValue, qint32 lCount, qint32 lStart,
                           bool bTerminalChar)
{
    const qint32 n = lCount == -1 ? static_cast<qint32>(bValue.size()) : lCount;
    if (!runFits(n, lStart, bValue.size()))
        return false;
    bool bResult = false;
    for (qint32 i = 0; i < n; ++i) {
        const auto value = static_cast<quint8>(bValue[lStart + i]);
        bResult = SetRegister(lAddr + i, value);
        if (!bResult || (bTerminalChar && (value == 0x00 || value == 0xFF)))
            break;
    }
    return bResult;
}

// --- Dump -----------------------------------------------------------------------

bool ucCOMM::Dump(QByteArray &bBuffer)
{
    const auto n = static_cast<qint32>(bBuffer.size());
    m_lDumpExpected = n;
    if (n < 1 || !m_bUserMode || Cancel)
        return false;
    if (!PortOpen()) {
        // Nothing can arrive on a closed port; do not make the caller wait 10 s.
        Q_EMIT OnError(QStringLiteral("Dump - Port is Close!"));
        return false;
    }

    // A late frame must not be taken for register bytes.
    const bool bMSCommMode = std::exchange(m_bMSCommMode, false);
    bool bInStep = ProveInStep(QStringLiteral("Y"));
    m_dumpOverrun = false;
    // The dump has no framing: the line must be quiet before the request,
    // and a byte that comes unasked then means a reply is late.
    if (bInStep && !WaitDumpQuiet()) {
        m_dumpOverrun = false;
        m_bOutOfStep = true;
        bInStep = Resync() && WaitDumpQuiet();
    }
    m_bMSCommMode = bMSCommMode;
    if (!bInStep || Cancel)
        return false;
    m_bDumpBuffer = QByteArray(n, '\0');
    m_bDumpReceiving = true;
    m_bDumpDone = false;
    m_lDumpPos = 0;
    m_lDumpReading = 0;
    SendDumpRequest();
    m_lDumpElapsed = 0;

    bool bResult = false;
    // Each reading is exactly its length: a byte beyond it, in its block or
    // in the quiet after it, means the line was out of step.
    bool bWaited = WaitDump(kDumpFirstByteMs) && WaitDumpQuiet();
    if (bWaited) {
        bBuffer = m_bDumpBuffer;
        m_bDumpBuffer.fill('\0');
        m_lDumpPos = 0;
        m_lDumpReading = 1;
        m_bDumpDone = false;
        m_bDumpReceiving = true;
        SendDumpRequest();
        bWaited = WaitDump(kDumpFirstByteMs) && WaitDumpQuiet();
        if (bWaited)
            bResult = CompareDumps(bBuffer);
    }
    if (!bWaited) {
        MarkStale(); // the rest of the reading, or of what pushed it, may still come
        NoteGivenUp(QStringLiteral("Y"));
    }
    m_bDumpReceiving = false;
    m_dumpTail = false;
    return bResult;
}

void ucCOMM::SendDumpRequest()
{
    static const QByteArray kRequest("\x02Y\x0D", 3);
    clsIMScomm *port = transport();
    port->setInBufferCount(0);
    m_bDataArrived = false;
    Q_EMIT OnMonitorData(false, kRequest);
    port->CommOutput(kRequest);
}

bool ucCOMM::CompareDumps(const QByteArray &bFirst)
{
    for (qsizetype i = 0; i < bFirst.size(); ++i) {
        if (m_bDumpBuffer[i] == bFirst[i])
            continue;
        bool bAllow = false;
        Q_EMIT OnDumpDifference(static_cast<qint32>(i), bAllow);
        if (!bAllow)
            return false;
    }
    return true;
}
