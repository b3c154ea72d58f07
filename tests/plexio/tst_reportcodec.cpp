// SPDX-License-Identifier: Apache-2.0
// How channel bytes sit in HID reports, and the receive buffer behind each
// channel: pure code, checked without any device.
#include <QtTest>

#include "ReportCodec.h"
#include "RingBuffer.h"

using plexio::ReportCodec;
using plexio::RingBuffer;

namespace {

// Runs byte patterns through ReportCodec and RingBuffer in memory and compares what comes back.
// The packing rows cut an input of known size into 64-byte reports, check ID, length byte and zero
// fill, then unpack the reports and join the payloads again. The unpacking rows feed hand-made
// reports, some of them cut short, and the last two tests fill, drain and shrink a small ring
// buffer. Qt Test runs a slot once per row of its _data partner, so column names and QFETCH names
// must agree.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 1);
    return bytes;
}

QByteArray reportBytes(const ReportCodec::Report &report)
{
    return QByteArray(reinterpret_cast<const char *>(report.data()), int(report.size()));
}

} // namespace

class tst_ReportCodec : public QObject
{
    Q_OBJECT

private slots:
    void packSplitsIntoReports_data();
    void packSplitsIntoReports();
    void unpackChecksLength_data();
    void unpackChecksLength();
    void ringBufferKeepsOrderAcrossWrap();
    void ringBufferOverflowAndResize();
};

// Each row gives an input size and the payload length expected in each report. Two of the 64 bytes
// go to ID and length, which leaves 62: 512 bytes make eight full reports (496) and one of 16. An
// empty input makes no report at all, not one empty report.
void tst_ReportCodec::packSplitsIntoReports_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("lengths");
    QTest::newRow("nothing") << 0 << QList<int>{};
    QTest::newRow("one byte") << 1 << QList<int>{1};
    QTest::newRow("exactly one report") << 62 << QList<int>{62};
    QTest::newRow("one byte over") << 63 << QList<int>{62, 1};
    QTest::newRow("dump") << 512 << QList<int>{62, 62, 62, 62, 62, 62, 62, 62, 16};
    QTest::newRow("largest control packet") << 257 << QList<int>{62, 62, 62, 62, 9};
}

void tst_ReportCodec::packSplitsIntoReports()
{
    QFETCH(int, size);
    QFETCH(QList<int>, lengths);
    const QByteArray input = pattern(size);
    const auto reports = ReportCodec::pack(ReportCodec::kControlReport,
                                           reinterpret_cast<const std::uint8_t *>(input.constData()), input.size());
    // Checked before the loop, because a failed QCOMPARE leaves the function: with more reports
    // than expected, lengths.at(i) would run past its end.
    QCOMPARE(int(reports.size()), lengths.size());
    QByteArray joined;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const QByteArray report = reportBytes(reports[i]);
        QCOMPARE(report.size(), 64);
        QCOMPARE(quint8(report.at(0)), ReportCodec::kControlReport);
        QCOMPARE(int(quint8(report.at(1))), lengths.at(int(i)));
        // For a payload of 1 byte, mid(3) must be 61 zeros; for a full payload of 62, mid(64) and
        // the expected fill are both empty.
        QCOMPARE(report.mid(2 + lengths.at(int(i))), QByteArray(62 - lengths.at(int(i)), '\0')); // zero padding
        const auto unpacked = ReportCodec::unpack(reports[i].data(), reports[i].size());
        QVERIFY(unpacked.valid);
        QCOMPARE(unpacked.reportId, ReportCodec::kControlReport);
        joined.append(reinterpret_cast<const char *>(unpacked.payload.data()), int(unpacked.payload.size()));
    }
    QCOMPARE(joined, input);
}

void tst_ReportCodec::unpackChecksLength_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("payload");
    QByteArray full(64, '\0');
    full[0] = 1;
    full[1] = 62;
    full.replace(2, 62, pattern(62));
    // The assignment shares data with full until the next write detaches it, so full keeps its
    // length byte of 62. A claim of 63 would need 65 bytes with the two in front.
    QByteArray tooLong = full;
    tooLong[1] = 63;
    QTest::newRow("full report") << full << true << pattern(62);
    QTest::newRow("length beyond a report") << tooLong << false << QByteArray();
    // A read shorter than 64 bytes is accepted as long as the claimed payload is there: 5 bytes
    // hold ID, length 3 and three bytes. The next row claims 5 but brings only 2.
    QTest::newRow("short read holds the claimed bytes") << QByteArray::fromHex("0103414243") << true
                                                        << QByteArray("ABC");
    QTest::newRow("short read cut inside the payload") << QByteArray::fromHex("01054142") << false << QByteArray();
    QTest::newRow("empty marker") << QByteArray::fromHex("f000") << true << QByteArray();
    QTest::newRow("only a report ID") << QByteArray::fromHex("01") << false << QByteArray();
}

void tst_ReportCodec::unpackChecksLength()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, valid);
    QFETCH(QByteArray, payload);
    const auto unpacked =
        ReportCodec::unpack(reinterpret_cast<const std::uint8_t *>(report.constData()), std::size_t(report.size()));
    QCOMPARE(unpacked.valid, valid);
    // Compared for invalid reports too: their expected payload is empty, so unpack must not hand
    // out bytes beside valid == false.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(unpacked.payload.data()), int(unpacked.payload.size())),
             payload);
}

void tst_ReportCodec::ringBufferKeepsOrderAcrossWrap()
{
    RingBuffer ring(8);
    const QByteArray first = "ABCDEF";
    QCOMPARE(ring.push(reinterpret_cast<const std::uint8_t *>(first.constData()), 6), std::size_t(6));
    std::uint8_t out[8] = {};
    QCOMPARE(ring.pop(out, 4), std::size_t(4)); // head now sits mid-buffer
    const QByteArray second = "GHIJKL";
    // Two bytes (EF) are still queued, so these six fill the capacity of 8 exactly and the push
    // must take them all.
    QCOMPARE(ring.push(reinterpret_cast<const std::uint8_t *>(second.constData()), 6), std::size_t(6));
    QCOMPARE(ring.size(), std::size_t(8));
    QCOMPARE(ring.pop(out, 8), std::size_t(8));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 8), QByteArray("EFGHIJKL"));
    QCOMPARE(ring.pop(out, 8), std::size_t(0));
}

void tst_ReportCodec::ringBufferOverflowAndResize()
{
    RingBuffer ring(4);
    const QByteArray bytes = "123456";
    // Push reports how many bytes it took: 4 of the 6. The surplus 56 is refused and does not
    // displace older bytes, as the 12 popped below shows.
    QCOMPARE(ring.push(reinterpret_cast<const std::uint8_t *>(bytes.constData()), 6), std::size_t(4));
    ring.setCapacity(2); // keeps the oldest
    std::uint8_t out[4] = {};
    QCOMPARE(ring.pop(out, 4), std::size_t(2));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 2), QByteArray("12"));
    ring.setCapacity(0);
    // With a capacity of 0 the buffer takes nothing and gives nothing, and both calls report that
    // as a count of 0.
    QCOMPARE(ring.push(reinterpret_cast<const std::uint8_t *>(bytes.constData()), 6), std::size_t(0));
    QCOMPARE(ring.pop(out, 4), std::size_t(0));
}

QTEST_GUILESS_MAIN(tst_ReportCodec)
#include "tst_reportcodec.moc"
