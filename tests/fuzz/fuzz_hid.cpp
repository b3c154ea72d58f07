// SPDX-License-Identifier: Apache-2.0
// What a HID module sends: its report descriptor, its reports, and the
// bytes that fill a channel's receive queue; and the control packets built
// from values that came from a file or a user. The descriptor parser reads
// any bytes to an end; an unpacked report never claims more than it holds,
// and packing its payload again gives it back; the queue holds exactly what
// a plain queue would.
//
// Input: a selector byte, then the bytes for the part it selects.
#include "FuzzTargets.h"

#include <deque>

#include "ReportCodec.h"
#include "ReportDescriptor.h"
#include "RingBuffer.h"
#include "hid/HIDControlPacket.h"

namespace {

using plexio::ReportCodec;

// Parses the same bytes twice, so that a result depending on anything but the bytes shows up as a
// difference. Neither outcome of valid is a failure, and the two queries at the end are called
// only so that they run on whatever came out.
void Descriptor(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const plexio::ReportDescriptor d = plexio::ReportDescriptor::parse(p, std::size_t(bytes.size()));
    const plexio::ReportDescriptor again = plexio::ReportDescriptor::parse(p, std::size_t(bytes.size()));
    FUZZ_CHECK(d.valid == again.valid && d.inputIds == again.inputIds && d.outputIds == again.outputIds,
               "two parses of one descriptor disagree");
    // A report ID is one byte on the wire, so a parsed value outside 0 to 255 could match no
    // report.
    for (int id : d.inputIds)
        FUZZ_CHECK(id >= 0 && id <= 255, QStringLiteral("input report ID %1").arg(id));
    for (int id : d.outputIds)
        FUZZ_CHECK(id >= 0 && id <= 255, QStringLiteral("output report ID %1").arg(id));
    (void)d.carriesChannels();
    (void)d.hasUnnumberedReports();
}

// Takes the bytes as one received report (ID, length byte, payload) and goes through unpack, pack
// and unpack. Bytes that unpack refuses end the run without a failure. Bytes behind the payload
// are not compared, since only the ID and the payload have to survive.
void Report(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const ReportCodec::Unpacked u = ReportCodec::unpack(p, std::size_t(bytes.size()));
    if (!u.valid)
        return;
    // Reports are as long as the device's descriptor makes them; the length
    // byte bounds the payload, and the report bounds the length byte.
    FUZZ_CHECK(u.payload.size() <= 255 && u.payload.size() + 2 <= std::size_t(bytes.size()),
               QStringLiteral("a report of %1 bytes unpacked to %2").arg(bytes.size()).arg(u.payload.size()));
    // The size check above has to come first: it proves that there are at least two bytes, so byte
    // 0 exists.
    FUZZ_CHECK(u.reportId == quint8(bytes.at(0)), "the report ID moved");
    const std::size_t reportSize = std::size_t(bytes.size());
    const auto packed = ReportCodec::pack(u.reportId, u.payload.data(), u.payload.size(), reportSize);
    // ID and length byte take two bytes, so a report size of 2 leaves no room for payload and
    // nothing can be packed.
    if (reportSize < 3) {
        FUZZ_CHECK(packed.empty(), "a report too short for a byte of payload was packed");
        return;
    }
    // The payload came out of a report of this size, so it fits into one again: 8 bytes carry up
    // to 6. An empty payload needs no report, and the return below then keeps packed[0] from being
    // read.
    FUZZ_CHECK(packed.size() == (u.payload.empty() ? 0u : 1u), "one report's payload packed into several");
    if (packed.empty())
        return;
    FUZZ_CHECK(packed[0].size() == reportSize, "a report packed to another length");
    const ReportCodec::Unpacked back = ReportCodec::unpack(packed[0].data(), packed[0].size());
    FUZZ_CHECK(back.valid && back.reportId == u.reportId && back.payload == u.payload,
               "a payload did not survive packing");
}

// Goes the other way, from a byte stream split at pack's default report size back to the joined
// payloads. An empty stream must give no reports.
void Stream(quint8 bId, const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    std::vector<std::uint8_t> joined;
    for (const ReportCodec::Report &r : ReportCodec::pack(bId, p, std::size_t(bytes.size()))) {
        const ReportCodec::Unpacked u = ReportCodec::unpack(r.data(), r.size());
        // An empty payload would go unnoticed in the comparison after the loop, so it is ruled out
        // here.
        FUZZ_CHECK(u.valid && u.reportId == bId && !u.payload.empty(), "a packed report does not unpack");
        joined.insert(joined.end(), u.payload.begin(), u.payload.end());
    }
    FUZZ_CHECK(joined == std::vector<std::uint8_t>(p, p + bytes.size()), "the reports do not give the bytes back");
}

/// Pushes, pops and capacity changes driven by the input, against a deque.
void Queue(fuzz::Input &in)
{
    plexio::RingBuffer ring(in.byte() % 128);
    std::deque<std::uint8_t> model;
    while (!in.atEnd()) {
        const quint8 op = in.byte();
        if (op < 128) {
            const QByteArray bytes = in.chunk();
            // Cannot wrap below zero, because the check that ends each turn keeps the size within
            // the capacity.
            const std::size_t room = ring.capacity() - model.size();
            const std::size_t n = ring.push(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                            std::size_t(bytes.size()));
            FUZZ_CHECK(n == std::min(room, std::size_t(bytes.size())), "push took the wrong count");
            // A push that does not fit keeps the front of the chunk: with 3 places free, 5 bytes
            // leave their first 3. The count was checked just before, so the range stays inside
            // the chunk.
            model.insert(model.end(), bytes.begin(), bytes.begin() + qsizetype(n));
        } else if (op < 224) {
            // Asks for 0 to 79 bytes, so empty pops and pops beyond the content both occur.
            std::vector<std::uint8_t> out(op % 80);
            const std::size_t n = ring.pop(out.data(), out.size());
            FUZZ_CHECK(n == std::min(out.size(), model.size()), "pop gave the wrong count");
            for (std::size_t i = 0; i < n; ++i) {
                FUZZ_CHECK(out[i] == model.front(), "pop gave the wrong byte");
                model.pop_front();
            }
        } else if (op < 240) {
            const std::size_t capacity = in.byte() % 128;
            ring.setCapacity(capacity);
            // Shrinking drops the newest bytes: 10 queued bytes cut to a capacity of 4 leave the
            // oldest 4.
            if (model.size() > capacity)
                model.resize(capacity);
        } else {
            ring.clear();
            model.clear();
        }
        FUZZ_CHECK(ring.size() == model.size() && ring.size() <= ring.capacity(), "the queue lost count");
    }
}

void ControlPackets(fuzz::Input &in)
{
    const quint8 bCode = in.byte();
    // The cast turns values from 0x8000 up into negative registers, 0xFFFF into -1.
    const qint16 iRegister = qint16(in.byte() << 8 | in.byte());
    const quint8 bCount = in.byte();
    const QByteArray data = in.rest();
    const HIDControlPacket packets[] = {
        HIDControlPacket{bCode, data},
        HIDControlPacket::RegisterRead(iRegister, bCount),
        HIDControlPacket::RegisterWrite(iRegister, data),
        HIDControlPacket::Erase(iRegister),
        HIDControlPacket::Baudrate(qint32(iRegister) * 7),
        HIDControlPacket::KeyCode(bCode, bCount, quint8(iRegister)),
        HIDControlPacket::IODirect(bCode, bCount, iRegister),
    };
    for (const HIDControlPacket &packet : packets) {
        const QByteArray bytes = packet.ToBytes();
        // Data beyond what one length byte can count must give no bytes at all, not a truncated
        // packet.
        if (!packet.IsValid()) {
            FUZZ_CHECK(bytes.isEmpty(), "a packet too long for its length byte was built");
            continue;
        }
        // The size is compared first, so the reads at 0 and 1 are in range. Three data bytes make
        // a packet of 5 whose second byte is 3.
        FUZZ_CHECK(bytes.size() == packet.bData.size() + 2 && quint8(bytes.at(0)) == packet.bCode
                       && quint8(bytes.at(1)) == packet.bData.size() && bytes.mid(2) == packet.bData,
                   QStringLiteral("packet %1 does not say its own length").arg(packet.bCode));
    }
}

} // namespace

int fuzz::HidCodecs(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    switch (in.byte() % 5) {
    case 0:
        Descriptor(in.rest());
        break;
    case 1:
        Report(in.rest());
        break;
    case 2: {
        // Read in a statement of its own, since the order in which call arguments are evaluated is
        // not fixed and rest() could otherwise take the ID byte too.
        const quint8 bId = in.byte();
        Stream(bId, in.rest());
        break;
    }
    case 3:
        Queue(in);
        break;
    default:
        ControlPackets(in);
        break;
    }
    return 0;
}
