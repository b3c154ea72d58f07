// SPDX-License-Identifier: Apache-2.0
// Procedures on the reader as a whole: the factory EEPROM test, writing the
// defaults, and the query for the card in the reader's field.
#include "reader/modBrix7.h"

#include "base/EventWait.h"
#include "protocol/ucCOMM.h"
#include "reader/RegisterCodecs.h"
#include "textenc/modByte.h"

using namespace RegisterCodecs;

namespace {
// Overwrites and checks the reader's registers, sends it a loaded set of settings, or asks it for
// the present card, reporting each step through Log. EepromTest runs EepromPattern for one test
// byte after another and stops at the first that does not pass. WriteDefaults empties the write
// journal before it does anything else, then loads, shows and writes the settings in that order.
// ReadCard puts its outcome in the status of the CardReading it returns.
constexpr qint32 kTestBlock = 16;
// The order matters: a test that passes ends with 0xFF in all 512 registers, the erased state. The
// settings held before are not put back.
constexpr quint8 kTestPatterns[] = {0xA5, 0xFF};
// After "AFF" (no card yet) the query is sent once more after this pause.
constexpr int kCardRetryMs = 50;

QString hexByte(quint8 b) { return modByte::BytesToHex(QByteArray(1, static_cast<char>(b))); }

} // namespace

// --- EEPROM test -------------------------------------------------------------------

bool modBrix7::EepromPattern(quint8 bPattern, const std::function<bool()> &stopRequested,
                             EepromResult &result)
{
    const auto cancelled = [&] {
        Log(QStringLiteral("Cancel"));
        result = EepromResult::Cancelled;
        return false;
    };
    QByteArray buffer(RegisterCount, static_cast<char>(bPattern));
    for (qint32 a = 0; a < RegisterCount; a += kTestBlock) {
        const QString block = QStringLiteral("Write 0x") + hexByte(bPattern) + QStringLiteral(" to EEPROM ")
            + QString::number(a) + QLatin1Char('~') + QString::number(a + kTestBlock - 1)
            + QStringLiteral(" byte");
        // The buffer mirrors the whole register range, so a is both the register number and the
        // buffer offset.
        const bool bWritten = !Stopped() && m_oComm->SetRegisterEx(a, buffer, kTestBlock, a, false);
        // The engine's Cancel (the window closing) or its end cuts the block.
        if (!bWritten && Stopped())
            return cancelled();
        if (!bWritten) {
            Log(block + QStringLiteral(" NG"));
            result = EepromResult::Failed;
            return false;
        }
        // With 512 registers in blocks of 16, the progress runs from 0 to 31 out of 32.
        Q_EMIT OnEepromProgress(bPattern, a / kTestBlock, RegisterCount / kTestBlock);
        // Asked only after a block is written: a cancel at a = 32 leaves registers 0 to 47 holding
        // the pattern.
        if (m_bStopEeprom || (stopRequested && stopRequested()))
            return cancelled();
        Log(block + QStringLiteral(" OK"));
    }

    // Zeroed because the buffer still holds the pattern, which would otherwise pass the comparison
    // below without having been read.
    buffer.fill('\0');
    const bool bRead = !Stopped() && m_oComm->Dump(buffer);
    if (!bRead && Stopped())
        return cancelled();
    if (!bRead || buffer.size() != RegisterCount) {
        Log(QStringLiteral("Read EEPROM NG"));
        result = EepromResult::Failed;
        return false;
    }
    Log(QStringLiteral("Read EEPROM OK"));
    if (buffer != QByteArray(RegisterCount, static_cast<char>(bPattern))) {
        Log(QStringLiteral("Check EEPROM NG"));
        result = EepromResult::Failed;
        return false;
    }
    Log(QStringLiteral("Check EEPROM OK"));
    return true;
}

modBrix7::EepromResult modBrix7::EepromTest(const std::function<bool()> &stopRequested)
{
    // A stop requested before this call does not count against the new run.
    m_bStopEeprom = false;
    if (!m_oComm || !m_oComm->PortOpen())
        return EepromResult::Failed;
    Log(QStringLiteral("Begin Test EEPROM..."));
    // Stays Passed unless EepromPattern changes it, which it does on every path that returns
    // false.
    EepromResult result = EepromResult::Passed;
    for (quint8 pattern : kTestPatterns) {
        if (!EepromPattern(pattern, stopRequested, result))
            break;
    }
    Log(result == EepromResult::Passed ? QStringLiteral("Test EEPROM OK") : QStringLiteral("Test EEPROM NG"));
    return result;
}

// --- Defaults ------------------------------------------------------------------------

bool modBrix7::WriteDefaults(ReaderSettings &settings,
                             const std::function<bool(ReaderSettings &)> &loadDefaults, bool bQuick,
                             const std::function<void(const ReaderSettings &)> &loaded)
{
    m_WriteJournal.clear();
    // An empty function counts as a failed load, and the reader is not written.
    if (!loadDefaults || !loadDefaults(settings)) {
        Log(QStringLiteral("Open Brix7 Default Info From File NG!"));
        return false;
    }
    Log(QStringLiteral("Open Default Info From File OK!"));
    // Called before the write, so the caller has the loaded values even if the write fails.
    if (loaded)
        loaded(settings);
    const bool ok = SetBrixInfo(settings, bQuick);
    Log(ok ? QStringLiteral("Write Default Info OK") : QStringLiteral("Write Default Info NG"));
    return ok;
}

// --- Card query ----------------------------------------------------------------------

modBrix7::CardReading modBrix7::ReadCard(bool bShowEmpty)
{
    CardReading reading;
    if (!m_oComm)
        return reading;
    const QString cmd = QStringLiteral("J");
    QString reply = m_oComm->SendZelnetCMD(cmd, false, false, -1);
    // A second "AFF" is not retried: it parses below as type 0xFF and gives NoCard.
    if (reply.startsWith(QLatin1String("AFF"))) {
        EventWait::Sleep(kCardRetryMs);
        reply = m_oComm->SendZelnetCMD(cmd, false, false, -1);
    }
    if (!reply.startsWith(QLatin1Char('A')))
        return reading;

    // "A", two hex digits of card type, one separator, then the ID.
    const QString body = reply.mid(1);
    bool anyDigit = false;
    // For "A03,04A1B2" the body is "03,04A1B2": the type is 3 and the ID, from offset 3, is
    // "04A1B2".
    reading.CardType = static_cast<qint32>(modByte::LeadingHexValue(QStringView(body).left(2), &anyDigit));
    // -1 matches no branch for a known type, so an unreadable type ends as UnknownType.
    if (!anyDigit)
        reading.CardType = -1;
    if (reading.CardType >= 1 && reading.CardType <= 5) {
        reading.status = CardReading::Status::Card;
        reading.CardID = body.mid(3);
    } else if (reading.CardType == 0xFF) {
        reading.status = CardReading::Status::NoCard;
        if (bShowEmpty)
            Log(QStringLiteral("Empty"));
    } else {
        reading.status = CardReading::Status::UnknownType;
        Log(QStringLiteral("Error Type"));
    }
    return reading;
}
