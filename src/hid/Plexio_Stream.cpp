// SPDX-License-Identifier: Apache-2.0
// The stream members and the four command transactions.
#include "hid/HIDControlPacket.h"
#include "hid/HIDControlReply.h"
#include "hid/Plexio.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"

#include <QtEndian>

#include "base/EventWait.h"

namespace {
// WaitFor starts with this limit and switches to the caller's gap limit once bytes arrive, so a
// silent device is given a full second while a reply that breaks off is given up much sooner.
constexpr qint32 kFirstByteMs = 1000;
constexpr qint32 kReplyGapMs = 150;
constexpr qint32 kDumpGapMs = 250;
// A shorter dump is refused even when it fills the caller's buffer exactly.
constexpr qint32 kMinDumpBytes = 128;
constexpr char STX = 0x02;
constexpr char CR = 0x0D;

// Adds the bytes as unsigned values and keeps the low eight bits: "AB" gives 65 + 66 = 131, which
// is 0x83. Commands and replies use the same sum.
quint8 byteSum(const QByteArray &bytes)
{
    quint32 sum = 0;
    for (const char c : bytes)
        sum += quint8(c);
    return quint8(sum & 0xFF);
}

// The reply's last two characters are its checksum: true (and they are
// removed) when they match the sum of the bytes before them.
bool takeReplyChecksum(QByteArray &reply)
{
    // Needs at least two characters in the reply; SendHIDZelnetCmd calls this only with more than
    // two.
    const int hi = modByte::HexDigitValue(reply.at(reply.size() - 2));
    const int lo = modByte::HexDigitValue(reply.at(reply.size() - 1));
    // The two digits must go before the sum is taken, since it covers only the body. They are
    // removed on a mismatch too. For a reply "AB83" the digits give 8 * 16 + 3 = 131, equal to the
    // sum of "AB".
    reply.chop(2);
    return hi >= 0 && lo >= 0 && quint8(hi * 16 + lo) == byteSum(reply);
}
} // namespace

// --- Channels ----------------------------------------------------------------

Plexio::Channel Plexio::SelectedChannel() const
{
    return m_s.m_bHIDControlMode ? Channel::Control : Channel::Data;
}

// Answers 0 without a handle, so callers may poll it after the device was closed in the middle of
// a wait.
qint32 Plexio::PendingBytes(Channel channel) const
{
    if (!HasHandle())
        return 0;
    return channel == Channel::Data ? m_lib.plexBytesToRead(m_s.m_hPlex)
                                    : m_lib.plexBytesToReadCtrl(m_s.m_hPlex);
}

// Takes what is pending now and does not wait for more. An lMax of 0 or less means no limit, which
// is how the transactions empty a channel.
QByteArray Plexio::ReadChannel(Channel channel, qint32 lMax)
{
    qint32 n = PendingBytes(channel);
    if (lMax > 0 && n > lMax)
        n = lMax;
    if (n <= 0)
        return {};
    QByteArray bytes(n, '\0');
    auto *buf = reinterpret_cast<unsigned char *>(bytes.data());
    const int got = channel == Channel::Data ? m_lib.plexRead(m_s.m_hPlex, buf, n, 0, n)
                                             : m_lib.plexReadCtrl(m_s.m_hPlex, buf, n, 0, n);
    // The library may deliver fewer bytes than were counted, or a negative result; the bound turns
    // the latter into an empty array instead of an invalid size.
    bytes.resize(qBound(0, got, n));
    if (channel == Channel::Control && !bytes.isEmpty())
        Q_EMIT OnControlData(true, bytes);
    return bytes;
}

// False when there is no handle, nothing to send, or the library reports 0. Control bytes are
// announced through OnControlData before the write, so the signal does not mean that the write
// succeeded.
bool Plexio::WriteChannel(Channel channel, const QByteArray &bytes)
{
    if (!HasHandle() || bytes.isEmpty())
        return false;
    if (channel == Channel::Control)
        Q_EMIT OnControlData(false, bytes);
    const auto *buf = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = int(bytes.size());
    return (channel == Channel::Data ? m_lib.plexWrite(m_s.m_hPlex, buf, n, 0, n)
                                     : m_lib.plexWriteCtrl(m_s.m_hPlex, buf, n, 0, n))
           != 0;
}

void Plexio::DiscardInput(Channel channel)
{
    if (!HasHandle())
        return;
    if (channel == Channel::Data)
        m_lib.plexDiscardReadBuffer(m_s.m_hPlex);
    else
        m_lib.plexDiscardReadCtrlBuffer(m_s.m_hPlex);
}

// Integers go out at their own width, low byte first: a short 258 (0x0102) becomes 02 01, an int 1
// becomes 01 00 00 00. A type without a case gives no bytes, and WriteChannel then sends nothing.
QByteArray Plexio::ValueToBytes(const QVariant &value)
{
    QByteArray out;
    switch (value.typeId()) {
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Char: out.append(char(value.toUInt() & 0xFF)); break;
    case QMetaType::Short:
    case QMetaType::UShort: {
        const quint16 v = qToLittleEndian(quint16(value.toUInt() & 0xFFFF));
        out.append(reinterpret_cast<const char *>(&v), sizeof v);
        break;
    }
    case QMetaType::Int:
    case QMetaType::UInt: {
        const quint32 v = qToLittleEndian(quint32(value.toUInt()));
        out.append(reinterpret_cast<const char *>(&v), sizeof v);
        break;
    }
    case QMetaType::QByteArray: out = value.toByteArray(); break;
    case QMetaType::QString: out = textenc::toBytes(value.toString()); break;
    default: break;
    }
    return out;
}

// Refused reads pass an empty array through here as well, so the caller gets the same variant type
// whether or not there was input.
QVariant Plexio::InputValue(const QByteArray &bytes) const
{
    if (m_s.m_lInputMode == 1)
        return QVariant(bytes);
    return QVariant(textenc::fromBytes(bytes));
}

QVariant Plexio::ReadStream(Channel channel)
{
    if (!PortOpen())
        return InputValue({});
    // An input length of 0 or less reads everything pending; a positive one leaves the rest for
    // the next call.
    return InputValue(ReadChannel(channel, m_s.m_lInputLen));
}

// --- Stream members ----------------------------------------------------------

QVariant Plexio::CommInput()
{
    // Transactions let events run while they wait, so this can be called in the middle of one.
    // Reading then would take bytes of the reply away from it.
    if (m_s.m_bDataChannelBusy || m_s.m_bCmdRunning)
        return InputValue({});
    return ReadStream(SelectedChannel());
}

QVariant Plexio::DataInput()
{
    // Only a transaction that uses the data channel blocks this. While a command runs over the
    // control channel, data can still be read and written.
    if (m_s.m_bDataChannelBusy)
        return InputValue({});
    return ReadStream(Channel::Data);
}

QVariant Plexio::ControlInput()
{
    if (m_s.m_bCmdRunning)
        return InputValue({});
    return ReadStream(Channel::Control);
}

void Plexio::CommOutput(const QVariant &value)
{
    if (m_s.m_bDataChannelBusy || m_s.m_bCmdRunning || !PortOpen())
        return;
    WriteChannel(SelectedChannel(), ValueToBytes(value));
}

void Plexio::DataOutput(const QVariant &value)
{
    if (m_s.m_bDataChannelBusy || !PortOpen())
        return;
    WriteChannel(Channel::Data, ValueToBytes(value));
}

void Plexio::ControlOutput(const QVariant &value)
{
    if (m_s.m_bCmdRunning || !PortOpen())
        return;
    WriteChannel(Channel::Control, ValueToBytes(value));
}

qint32 Plexio::InBufferCount() const
{
    if (!PortOpen())
        return 0;
    // A running command hides the control channel's bytes, which belong to its reply. The count
    // then falls through to the data channel, unless the command has claimed that too.
    if (m_s.m_bHIDControlMode && !m_s.m_bCmdRunning)
        return PendingBytes(Channel::Control);
    if (!m_s.m_bDataChannelBusy)
        return PendingBytes(Channel::Data);
    return 0;
}

void Plexio::setInBufferCount(qint32 value)
{
    // Only 0 has an effect: it empties the same channel that InBufferCount would count at this
    // moment.
    if (value != 0 || !PortOpen())
        return;
    if (m_s.m_bHIDControlMode && !m_s.m_bCmdRunning)
        DiscardInput(Channel::Control);
    else if (!m_s.m_bDataChannelBusy)
        DiscardInput(Channel::Data);
}

qint32 Plexio::OutBufferCount() const
{
    if (m_s.m_bDataChannelBusy || m_s.m_bCmdRunning || !PortOpen())
        return 0;
    return SelectedChannel() == Channel::Data ? m_lib.plexBytesToWrite(m_s.m_hPlex)
                                              : m_lib.plexBytesToWriteCtrl(m_s.m_hPlex);
}

void Plexio::setOutBufferCount(qint32 value)
{
    if (value != 0 || m_s.m_bDataChannelBusy || m_s.m_bCmdRunning || !PortOpen())
        return;
    if (SelectedChannel() == Channel::Data)
        m_lib.plexDiscardWriteBuffer(m_s.m_hPlex);
    else
        m_lib.plexDiscardWriteCtrlBuffer(m_s.m_hPlex);
}

qint32 Plexio::BytesToRead() const { return PendingBytes(Channel::Data); }

qint32 Plexio::BytesToWrite() const
{
    return HasHandle() ? m_lib.plexBytesToWrite(m_s.m_hPlex) : 0;
}

// Unlike BytesToRead, this answers 0 outside control mode and while a command runs, even if
// control bytes are pending.
qint32 Plexio::BytesToReadCtrl() const
{
    if (m_s.m_bCmdRunning || !m_s.m_bHIDControlMode)
        return 0;
    return PendingBytes(Channel::Control);
}

qint32 Plexio::BytesToWriteCtrl() const
{
    if (m_s.m_bCmdRunning || !m_s.m_bHIDControlMode || !HasHandle())
        return 0;
    return m_lib.plexBytesToWriteCtrl(m_s.m_hPlex);
}

void Plexio::setIsHIDControlMode(bool value)
{
    m_s.m_bHIDControlMode = value;
    // Bytes that arrived before the switch bring no new notification, so waiting input is
    // announced here.
    if (InBufferCount() > 0) {
        m_s.m_lCommEvent = 2;
        Q_EMIT OnComm();
    }
}

// --- Transactions ------------------------------------------------------------

clsTimeout &Plexio::Timeout()
{
    if (!m_s.m_oTimeout)
        m_s.m_oTimeout = std::make_unique<clsTimeout>();
    return *m_s.m_oTimeout;
}

// Runs body with the busy flags set and answers false without running it when bGuard is false. The
// flags keep the stream members and further transactions out while the body's wait lets events
// run. Callers work out bGuard before the call, so it still sees the state before m_bCmdRunning is
// set.
template <typename Body>
bool Plexio::RunTransaction(bool bGuard, bool bZelnet, Body body)
{
    ++m_s.m_iBusyCount;
    bool result = false;
    if (bGuard) {
        m_s.m_bCmdRunning = true;
        // The copy that PlexioCallback reads on the library's thread; it has to change together
        // with m_bCmdRunning.
        m_bCmdRunningShared = true;
        // Such a command travels on the selected channel, so the data channel is claimed only
        // outside control mode.
        if (bZelnet)
            m_s.m_bDataChannelBusy = !m_s.m_bHIDControlMode;
        // An exception counts as a failed command. If it left this function, the flags would stay
        // set and later transactions would be refused.
        try {
            result = body();
        } catch (...) {
            result = false;
        }
        m_s.m_bCmdRunning = false;
        m_bCmdRunningShared = false;
        if (bZelnet)
            m_s.m_bDataChannelBusy = false;
    }
    --m_s.m_iBusyCount;
    return result;
}

// Calls consume whenever new bytes have arrived, until it answers true. False means a timeout, a
// cancel or a lost handle. consume must add up in lConsumed what it read, because the count of
// bytes left over depends on it.
template <typename Consume>
bool Plexio::WaitFor(Channel channel, qint32 lGapMs, Consume consume)
{
    clsTimeout &timeout = Timeout();
    timeout.setTimeout(kFirstByteMs);
    m_s.m_bCancelCmd = false;
    // Bytes the parser left pending (a reply header not yet whole) do not
    // count as an arrival again, or a stalled reply would never time out.
    qint32 lLeft = 0;
    bool bComplete = false;
    // The library's thread fills the channel buffers and queues a
    // notification to this thread after each batch: that wakes the wait, as
    // does a cancel or anything else the user does. The count-down is
    // m_oTimeout, which a control notification restarts (PlexioProc).
    EventWait wait(kFirstByteMs);
    wait.Run([&] {
        if (m_s.m_bCancelCmd || !HasHandle())
            return true;
        const qint32 lPending = PendingBytes(channel);
        if (lPending > lLeft) {
            timeout.setTimeout(lGapMs);
            qint32 lConsumed = 0;
            if (consume(lConsumed)) {
                bComplete = true;
                return true;
            }
            // If one byte of a header is pending and the parser leaves it, lLeft becomes 1. The
            // next check finds 1 > 1 false, so the gap limit keeps running until another byte
            // comes.
            lLeft = qMax(0, lPending - lConsumed);
        } else {
            lLeft = lPending;
        }
        if (timeout.IsTimeout())
            return true;
        wait.setDeadline(qMax(1, timeout.Remaining()));
        return false;
    });
    return bComplete;
}

// --- Replies that came too late --------------------------------------------------

StaleReply &Plexio::Stale(Channel channel)
{
    return channel == Channel::Data ? m_StaleData : m_StaleControl;
}

void Plexio::DrainStale(Channel channel)
{
    StaleReply &stale = Stale(channel);
    if (!stale.Pending())
        return;
    // Until the late reply has passed whole, or the channel's gap limit has
    // passed since the transaction gave up on it and since the last byte.
    stale.WaitOut(kReplyGapMs, [&] { return stale.Feed(ReadChannel(channel, 0)) || !HasHandle(); });
    stale.Forget();
}

// Sends STX, the text, an optional checksum and CR, then collects what stands between STX and CR
// in the reply. szResult is cleared even when the command is refused.
bool Plexio::SendHIDZelnetCmd(const QString &szCommand, bool bIsTxCheckSum, QString &szResult,
                              bool bIsRxCheckSum)
{
    szResult.clear();
    return RunTransaction(PortOpen() && !m_s.m_bCmdRunning, true, [&] {
        m_s.m_bSendHIDCmdNAK = false;
        const QByteArray text = textenc::toBytes(szCommand);
        QByteArray frame = STX + text;
        // The sum leaves out STX and CR and is always two upper-case digits: a sum of 5 is sent as
        // "05".
        if (bIsTxCheckSum)
            frame += QByteArray::number(byteSum(text), 16).toUpper().rightJustified(2, '0');
        frame += CR;

        // Chosen once, so a change of control mode while the wait runs events cannot move the
        // reply to another channel.
        const Channel channel = SelectedChannel();
        DrainStale(channel);
        DiscardInput(channel);
        if (!WriteChannel(channel, frame))
            return false;

        // Both outlive a single call of the parser, as a reply may arrive in several pieces.
        bool bInFrame = false;
        QByteArray gathered;
        const bool complete = WaitFor(channel, kReplyGapMs, [&](qint32 &lConsumed) {
            const QByteArray bytes = ReadChannel(channel, 0);
            lConsumed = qint32(bytes.size());
            for (const char c : bytes) {
                // An STX always starts afresh, so noise or a broken-off reply before it is lost: x
                // STX 1 STX 4 5 CR yields "45".
                if (c == STX) {
                    bInFrame = true;
                    gathered.clear();
                } else if (bInFrame && c == CR) {
                    return true; // what follows the CR is dropped
                } else if (bInFrame) {
                    gathered.append(c);
                }
            }
            return false;
        });
        if (!complete)
            Stale(channel).Mark(StaleReply::Kind::Zelnet);
        bool result = complete;
        // Replies of up to two characters skip the check, having no body in front of a checksum.
        if (complete && bIsRxCheckSum && gathered.size() > 2 && !takeReplyChecksum(gathered)) {
            result = false;
            gathered.clear();
        }
        // After a timeout or cancel this hands over the part received so far, although the result
        // is false; after a checksum mismatch it is empty.
        szResult = textenc::fromBytes(gathered);
        return result;
    });
}

bool Plexio::SendHIDZelnetDumpCmd(QByteArray &bDumpBuffer)
{
    // Zeroes the content but keeps the size, which is the length the caller expects. The buffer
    // stays zeroed on failure.
    bDumpBuffer.fill('\0');
    return RunTransaction(PortOpen() && !m_s.m_bCmdRunning, true, [&] {
        const Channel channel = SelectedChannel();
        DrainStale(channel);
        DiscardInput(channel);
        if (!WriteChannel(channel, QByteArray("\x02Y\r", 3)))
            return false;
        QByteArray collected;
        collected.reserve(512);
        // The dump has no end marker: only the gap after its last byte ends it.
        WaitFor(channel, kDumpGapMs, [&](qint32 &lConsumed) {
            const QByteArray bytes = ReadChannel(channel, 0);
            lConsumed = qint32(bytes.size());
            collected += bytes;
            return false;
        });
        if (m_s.m_bCancelCmd)
            Stale(channel).Mark(StaleReply::Kind::Raw); // the rest may still come
        // WaitFor's answer says nothing here because the parser never reports completion; the size
        // alone decides. A 512-byte buffer accepts exactly 512 bytes.
        if (collected.size() < kMinDumpBytes || collected.size() != bDumpBuffer.size())
            return false;
        bDumpBuffer = collected;
        return true;
    });
}

// Sends one packet and reads a header, then as many payload bytes as the header announces. Callers
// run it inside RunTransaction and clear bResults and the NAK flag first.
bool Plexio::SendControl(const QByteArray &packet, QByteArray &bResults, bool bTestNotSupported)
{
    DrainStale(Channel::Control);
    DiscardInput(Channel::Control);
    if (!WriteChannel(Channel::Control, packet))
        return false;

    HIDControlReply reply;
    bool bHaveStatus = false;
    const bool bComplete = WaitFor(Channel::Control, kReplyGapMs, [&](qint32 &lConsumed) {
        if (!bHaveStatus) {
            // A partial header stays in the channel buffer, so it can be read whole later.
            if (PendingBytes(Channel::Control) < HIDControlReply::HeaderSize)
                return false;
            const QByteArray header = ReadChannel(Channel::Control, HIDControlReply::HeaderSize);
            lConsumed += qint32(header.size());
            if (header.size() < HIDControlReply::HeaderSize)
                return false;
            reply.bStatus = quint8(header.at(0));
            reply.bLength = quint8(header.at(1));
            bHaveStatus = true;
            if (reply.IsNAK())
                m_s.m_bSendHIDCmdNAK = true;
            // Without a payload the reply is complete, and bResults stays empty.
            if (reply.bLength == 0)
                return true;
        }
        const qint32 lPending = PendingBytes(Channel::Control);
        if (lPending < reply.bLength)
            return false;
        // Takes everything pending, so bResults can be longer than the length in the header.
        bResults = ReadChannel(Channel::Control, 0);
        lConsumed += qint32(bResults.size());
        reply.bPayload = bResults;
        if (bTestNotSupported && reply.IsNotSupported())
            m_s.m_bCmdNotSupported = true;
        return bResults.size() >= lPending;
    });
    // A late reply must not answer the next command: a reply not begun is
    // waited out by its header, the rest of one begun by quiet alone.
    if (!bComplete)
        m_StaleControl.Mark(bHaveStatus ? StaleReply::Kind::Raw : StaleReply::Kind::Control);
    // The status decides, also when the payload then fails to come.
    return bHaveStatus && reply.IsACK();
}

bool Plexio::SendHIDCMD(quint8 bCMD, const QByteArray &bParams, QByteArray &bResults)
{
    bResults.clear();
    const bool bGuard = PortOpen() && !m_s.m_bCmdRunning && m_s.m_bKavoCmdSetEnabled;
    return RunTransaction(bGuard, false, [&] {
        m_s.m_bCmdNotSupported = false;
        m_s.m_bSendHIDCmdNAK = false;
        const HIDControlPacket packet{bCMD, bParams};
        // An invalid packet fails before anything is sent, with the flags above already reset.
        if (!packet.IsValid())
            return false;
        return SendControl(packet.ToBytes(), bResults, true);
    });
}

// Sends the caller's bytes as they are, without building a packet. It leaves m_bCmdNotSupported
// alone, so that flag still speaks of the last SendHIDCMD.
bool Plexio::SendHIDRawCmd(const QByteArray &bRawCmds, QByteArray &bResults)
{
    bResults.clear();
    const bool bGuard = PortOpen() && !m_s.m_bCmdRunning && m_s.m_bKavoCmdSetEnabled;
    return RunTransaction(bGuard, false, [&] {
        m_s.m_bSendHIDCmdNAK = false;
        return SendControl(bRawCmds, bResults, false);
    });
}
