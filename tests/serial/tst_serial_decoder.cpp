// SPDX-License-Identifier: Apache-2.0
// The un-escaping of the line discipline's error marks, on made-up streams:
// a pseudo-terminal cannot produce a real framing error.
#include <QRandomGenerator>
#include <QTest>

#include "transport/SerialLineDecoder.h"

namespace {

// What one run of the decoder gave, summed over its pieces, so that runs cut in different ways can
// be compared field by field.
struct Decoded
{
    QByteArray bData;
    int iErrors = 0;
    int iBreaks = 0;
};

// One decoder serves all pieces, because a mark begun in one piece has to be finished in the next.
// The cuts are ascending offsets into bRaw; 0, repeats and the full size simply give empty pieces.
// With {2} on a 5-byte stream, bytes 0 to 1 go in first, then bytes 2 to 4.
Decoded decodeInPieces(const QByteArray &bRaw, const QList<qsizetype> &cuts)
{
    SerialLineDecoder decoder;
    Decoded out;
    qsizetype lFrom = 0;
    QList<qsizetype> bounds = cuts;
    bounds.append(bRaw.size());
    for (qsizetype lTo : bounds) {
        // The data is appended to what earlier pieces left in bData, while the counts cover this
        // call alone and have to be added up.
        const auto r = decoder.decode(bRaw.constData() + lFrom, lTo - lFrom, out.bData);
        out.iErrors += r.iErrors;
        out.iBreaks += r.iBreaks;
        lFrom = lTo;
    }
    return out;
}

} // namespace

class tst_SerialDecoder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void randomStreamRoundTrips();
};

void tst_SerialDecoder::decode_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("breaks");

    // Streams are written in hex because many contain 00, which would end a plain C string.
    auto row = [](const char *name, const char *raw, const char *data, int errors, int breaks) {
        QTest::newRow(name) << QByteArray::fromHex(raw) << QByteArray::fromHex(data) << errors << breaks;
    };
    row("plain", "02 41 30 0d", "02 41 30 0d", 0, 0);
    row("empty", "", "", 0, 0);
    row("doubled FF", "ff ff", "ff", 0, 0);
    row("FF run", "41 ff ff ff ff ff ff 42", "41 ff ff ff 42", 0, 0);
    row("dump of erased registers", "ff ff ff ff ff ff ff ff", "ff ff ff ff", 0, 0);
    row("framing error dropped", "41 ff 00 43 44", "41 44", 1, 0);
    // The third byte of a mark is the damaged byte itself: this FF is dropped with its mark and
    // must not pair up with the 41.
    row("error on FF", "ff 00 ff 41", "41", 1, 0);
    row("break", "ff 00 00 41", "41", 0, 1);
    row("doubled FF then 00", "ff ff 00 41", "ff 00 41", 0, 0);
    row("two errors", "ff 00 41 ff 00 42 43", "43", 2, 0);
    row("unknown mark kept", "ff 41 42", "ff 41 42", 0, 0);
    row("zero bytes are data", "00 00 41 00", "00 00 41 00", 0, 0);
}

// Every stream is also fed split at each position and byte by byte: a mark
// cut across two reads must decode as if it arrived whole.
void tst_SerialDecoder::decode()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, data);
    QFETCH(int, errors);
    QFETCH(int, breaks);

    const Decoded whole = decodeInPieces(raw, {});
    QCOMPARE(whole.bData.toHex(' '), data.toHex(' '));
    QCOMPARE(whole.iErrors, errors);
    QCOMPARE(whole.iBreaks, breaks);

    QList<qsizetype> everyByte;
    // The upper bound is inclusive, so the first and last cuts also test an empty piece before and
    // after the stream.
    for (qsizetype cut = 0; cut <= raw.size(); ++cut) {
        const Decoded split = decodeInPieces(raw, {cut});
        QCOMPARE(split.bData.toHex(' '), data.toHex(' '));
        QCOMPARE(split.iErrors, errors);
        QCOMPARE(split.iBreaks, breaks);
        everyByte.append(cut);
    }
    const Decoded bytewise = decodeInPieces(raw, everyByte);
    QCOMPARE(bytewise.bData.toHex(' '), data.toHex(' '));
    QCOMPARE(bytewise.iErrors + bytewise.iBreaks, errors + breaks);
}

// Escape a random stream the way the line discipline does, with damaged
// bytes sprinkled in, and read it back in random pieces.
void tst_SerialDecoder::randomStreamRoundTrips()
{
    // A fixed seed makes a failing stream come back identically on the next run.
    QRandomGenerator rng(20240611);
    QByteArray bData;
    QByteArray bRaw;
    int iErrors = 0;
    for (int i = 0; i < 200000; ++i) {
        // Rolls 0 and 1 give a damaged byte, 2 to 39 a data byte of FF, and the rest a random
        // byte, so runs of FF next to marks are frequent.
        const quint32 roll = rng.bounded(100);
        if (roll < 2) {
            bRaw.append("\xff\x00", 2);
            // A zero here would turn the mark into FF 00 00, which counts as a break and not as an
            // error.
            bRaw.append(char(1 + rng.bounded(255))); // damaged, never 0x00
            ++iErrors;
            continue;
        }
        const char c = roll < 40 ? char(0xFF) : char(rng.bounded(256));
        bData.append(c);
        bRaw.append(c);
        if (c == char(0xFF))
            bRaw.append(c);
    }
    QList<qsizetype> cuts;
    // Pieces are 1 to 300 bytes long after a first one of 0 to 63, so cuts fall inside marks and
    // doubled bytes too.
    for (qsizetype pos = rng.bounded(64); pos < bRaw.size(); pos += 1 + rng.bounded(300))
        cuts.append(pos);
    const Decoded out = decodeInPieces(bRaw, cuts);
    QCOMPARE(out.iErrors, iErrors);
    QCOMPARE(out.iBreaks, 0);
    QVERIFY(out.bData == bData);
}

QTEST_GUILESS_MAIN(tst_SerialDecoder)
#include "tst_serial_decoder.moc"
