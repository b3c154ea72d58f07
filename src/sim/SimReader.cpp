// SPDX-License-Identifier: Apache-2.0
#include "SimReader.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

namespace {

// Plays the reader's side of the protocol: bytes come in through receive(), are gathered into
// frames between STX and CR, and each frame is dispatched on its first letter. Handlers return an
// Answer, which answerFrame wraps with STX, an optional checksum and CR; the register dump alone
// goes out raw. All answers pass through sendAnswer, which works out the silence before them, and
// transmit, which can suppress or garble them. The fault map is consulted along the whole way, and
// its counters restart when the fault concerned is switched on.
constexpr char kSTX = 0x02;
constexpr char kCR = 0x0D;

// Error codes of this reader. N05 and N07 are produced only by fault switches.
const QByteArray kUnknownCommand = "N01";
const QByteArray kBadParameter = "N02";
const QByteArray kBadChecksum = "N03";
const QByteArray kNoSuchRegister = "N04";
const QByteArray kRefused = "N05";
const QByteArray kEepromBusy = "N07";

// The sum of all bytes modulo 256. For "AFF" that is 0x41 + 0x46 + 0x46 = 0xCD.
quint8 checksum(const QByteArray &text)
{
    quint8 sum = 0;
    for (char c : text)
        sum = quint8(sum + quint8(c));
    return sum;
}

// Only the low byte is kept, so 256 becomes "00". A checksum of FF made wrong by adding one
// therefore wraps to 00 and still differs.
QByteArray hex2(int value)
{
    return QByteArray::number(value & 0xFF, 16).rightJustified(2, '0').toUpper();
}

/// The value of a run of hexadecimal digits; nothing when it is empty or
/// holds anything else.
std::optional<int> hexNumber(const QByteArray &digits)
{
    // At most four digits, so the value cannot exceed 0xFFFF and fits an int.
    if (digits.isEmpty() || digits.size() > 4)
        return std::nullopt;
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt; // toInt would also take signs and blanks
    }
    return ok ? std::optional<int>(value) : std::nullopt;
}

/// A register address: two hexadecimal digits up to 255, four above.
std::optional<int> address(const QByteArray &digits)
{
    // "1F" is register 31 and "0100" is 256. Four digits are taken for low addresses too, so
    // "001F" is also 31; one or three digits are refused.
    if (digits.size() != 2 && digits.size() != 4)
        return std::nullopt;
    return hexNumber(digits);
}

} // namespace

SimReader::SimReader(QObject *parent)
    : QObject(parent)
    , m_random(1u)
{
    m_registers.fill(0xFF);
}

void SimReader::receive(const QByteArray &bytes)
{
    // The frame and the in-frame flag are members, so a frame may be split over several calls at
    // any point.
    for (char b : bytes) {
        // An STX in the middle of a frame starts over and drops what was gathered.
        if (b == kSTX) {
            m_inFrame = true;
            m_frame.clear();
        } else if (!m_inFrame) {
            continue; // line noise between frames
        } else if (b == kCR) {
            m_inFrame = false;
            // The answer is sent from within receive(), before the bytes after the CR are looked
            // at.
            answerFrame(m_frame);
        } else if (m_frame.size() < kMaxFrameLength) {
            // A frame holds up to 256 bytes. One more drops it, and everything up to the next STX
            // is then ignored.
            m_frame.append(b);
        } else {
            m_inFrame = false; // an endless frame is noise, not a command
        }
    }
}

void SimReader::answerFrame(const QByteArray &text)
{
    // STX followed directly by CR is no command: it is neither counted nor answered, and at(0)
    // below needs at least one byte.
    if (text.isEmpty())
        return;
    // Kept short: a simulator left running for hours must not grow without end.
    if (m_heard.size() >= kMaxHeard)
        m_heard.remove(0, kMaxHeard / 2);
    m_heard.append(text.at(0));
    ++m_commandCount;
    // Commands are counted from 1 since the fault was switched on, so an argument of 3 loses the
    // third one and no other. It still appears in heard().
    if (hasFault(SimFault::Lose) && m_commandCount == m_faults.value(SimFault::Lose))
        return;
    // A stalled reader goes on hearing: whatever it is asked meanwhile is
    // answered after the stalled answer, in order, as its line frees up.
    if (hasFault(SimFault::Stall) && m_commandCount == m_faults.value(SimFault::Stall))
        m_answerStallMs = m_stallMs;
    // The dump has no STX, checksum or CR around it, so it leaves before the framing below.
    if (text == "Y") {
        sendDump();
        return;
    }
    const char command = text.at(0);
    const QByteArray args = text.mid(1);
    Answer answer;
    if (command == 'V' && args.isEmpty())
        answer.text = "A" + m_version;
    else if (command == 'D')
        answer = poll(args);
    else if (command == 'B')
        answer = readRegister(args);
    else if (command == 'C')
        answer = writeRegister(text);
    else if (command == 'X' && args.isEmpty())
        answer.text = "A";
    else if (command == 'J' && args.isEmpty())
        answer = cardQuery();
    else
        answer.text = kUnknownCommand;

    QByteArray frame = kSTX + answer.text;
    if (answer.checksum) {
        // The checksum covers the answer text without the STX. The fault adds one to it, which
        // gives a well-formed but wrong pair of digits.
        const bool wrong = hasFault(SimFault::BadRxChecksum);
        frame += hex2(checksum(answer.text) + (wrong ? 1 : 0));
    }
    sendAnswer(frame + kCR);
}

SimReader::Answer SimReader::poll(const QByteArray &args) const
{
    // Either no argument or exactly two hexadecimal digits are accepted; the digits do not change
    // the answer.
    if (!args.isEmpty() && !(args.size() == 2 && hexNumber(args)))
        return {kBadParameter};
    return {"A," + m_poll};
}

SimReader::Answer SimReader::readRegister(const QByteArray &args) const
{
    // Every answer to "B" carries a checksum, refusals too, so that the host
    // can tell an "N" code from line noise.
    const std::optional<int> reg = address(args);
    if (!reg)
        return {kBadParameter, true};
    if (*reg >= kRegisterCount)
        return {kNoSuchRegister, true};
    if (hasFault(SimFault::N05))
        return {kRefused, true};
    return {"A" + hex2(m_registers.at(*reg)), true};
}

SimReader::Answer SimReader::writeRegister(const QByteArray &command)
{
    // "C" + address + "," + value + two checksum digits over what precedes them.
    const QByteArray body = command.left(command.size() - 2);
    // Example: "C10,FF" adds up to 0x15C, so the full command "C10,FF5C" writes 255 to register
    // 16. A command too short to hold a checksum counts as a bad one.
    const std::optional<int> sent = command.size() > 2 ? hexNumber(command.right(2)) : std::nullopt;
    // The checksum is tested before the fields, so a garbled command gets N03 and not an error
    // about its contents.
    if (!sent || *sent != checksum(body))
        return {kBadChecksum};
    const QList<QByteArray> fields = body.mid(1).split(',');
    const std::optional<int> reg = fields.size() == 2 ? address(fields.at(0)) : std::nullopt;
    const std::optional<int> value = fields.size() == 2 && fields.at(1).size() == 2 ? hexNumber(fields.at(1))
                                                                                    : std::nullopt;
    if (!reg || !value)
        return {kBadParameter};
    if (*reg >= kRegisterCount)
        return {kNoSuchRegister};
    if (hasFault(SimFault::N05))
        return {kRefused};
    if (hasFault(SimFault::N07FirstWrite) && !m_busyWritten.contains(*reg)) {
        // Remembering the register lets the repeated write through: each register refuses once
        // after the fault is switched on.
        m_busyWritten.insert(*reg);
        return {kEepromBusy};
    }
    if (hasFault(SimFault::IgnoreWrite) && m_faults.value(SimFault::IgnoreWrite) == *reg)
        return {"A"}; // acknowledged, and the cell keeps what it held
    m_registers.at(*reg) = quint8(*value);
    // Reached only when the cell was really stored. A write swallowed by the fault above is
    // answered "A" but neither listed nor signalled.
    m_writes.append(*reg);
    emit registerWritten(*reg, quint8(*value));
    return {"A"};
}

SimReader::Answer SimReader::cardQuery() const
{
    if (!m_hasCard)
        return {"AFF"};
    // A card of type 2 with the ID 1A2B is reported as "A02,1A2B".
    return {"A" + hex2(m_cardType) + "," + m_cardId};
}

void SimReader::sendDump()
{
    // A copy, so the dump faults below alter what is sent and not the registers.
    QByteArray dump(reinterpret_cast<const char *>(m_registers.data()), kRegisterCount);
    ++m_dumpCount;
    // Every second dump has the lowest bit of one register flipped, so two dumps in a row disagree
    // there. An argument outside the register range changes nothing.
    const int differAt = m_faults.value(SimFault::DumpDiffer, -1);
    if (hasFault(SimFault::DumpDiffer) && m_dumpCount % 2 == 0 && differAt >= 0
        && differAt < kRegisterCount)
        dump[differAt] = char(dump.at(differAt) ^ 0x01);
    if (hasFault(SimFault::StopDump))
        dump.truncate(std::max(0, m_faults.value(SimFault::StopDump)));
    if (!hasFault(SimFault::DumpPause)) {
        sendAnswer(dump);
        return;
    }
    const int half = kRegisterCount / 2;
    sendAnswer(dump.left(half));
    // The second half skips sendAnswer, since delay, stall and jitter belong to the start of an
    // answer. A dump cut to 256 bytes or fewer has no second half.
    if (dump.size() > half)
        transmit(dump.mid(half), kDumpPauseMs);
}

void SimReader::sendAnswer(const QByteArray &bytes)
{
    // The exchange clears the stall while reading it, so it holds back one answer only.
    int pauseMs = m_faults.value(SimFault::Delay, 0) + std::exchange(m_answerStallMs, 0);
    if (hasFault(SimFault::Jitter)) {
        const int lo = m_faults.value(SimFault::Jitter);
        // Both ends are included: from 10 to 30 the bound is 21, which adds 0 to 20. setFault
        // keeps the maximum from falling below the minimum, so the bound is at least 1.
        pauseMs += lo + int(m_jitterRandom.bounded(quint32(m_jitterMaxMs - lo + 1)));
    }
    transmit(bytes, pauseMs);
}

void SimReader::transmit(QByteArray bytes, int pauseMs)
{
    if (hasFault(SimFault::Silent) || bytes.isEmpty())
        return;
    if (hasFault(SimFault::Garbage)) {
        for (char &b : bytes)
            b = char(m_random.bounded(256));
    }
    emit output(bytes, pauseMs);
}

void SimReader::presentCard(int type, const QByteArray &idDigits)
{
    m_hasCard = true;
    m_cardType = type;
    m_cardId = idDigits.toUpper();
    // The card's line goes straight to output(), so silence, garbage and delay faults, which act
    // on answers, do not touch it.
    emit output(m_cardId + "\r\n", 0);
}

void SimReader::setFault(SimFault fault, bool on, int arg, int arg2)
{
    if (!on) {
        m_faults.remove(fault);
        return;
    }
    // Switching on an active fault again replaces its argument and restarts its state below.
    m_faults.insert(fault, arg);
    if (fault == SimFault::N07FirstWrite)
        m_busyWritten.clear();
    if (fault == SimFault::Garbage)
        m_random.seed(quint32(arg));
    if (fault == SimFault::DumpDiffer)
        m_dumpCount = 0;
    // Stall and lose share one counter, so switching on either restarts the count for both.
    if (fault == SimFault::Stall || fault == SimFault::Lose)
        m_commandCount = 0;
    if (fault == SimFault::Stall)
        m_stallMs = arg2;
    if (fault == SimFault::Jitter)
        m_jitterMaxMs = std::max(arg, arg2);
}
