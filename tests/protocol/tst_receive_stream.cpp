// SPDX-License-Identifier: Apache-2.0
// A seeded random stream of more than a million bytes through the receive
// handler: whatever arrives must come out again, as dump bytes, OnChar,
// OnPacket text and terminators, or the receive buffer.
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include "EngineRig.h"

class tst_ReceiveStream : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyByteIsAccountedFor_data();
    void everyByteIsAccountedFor();
};

namespace {

constexpr qint64 kStreamBytes = 1'000'000;
constexpr int kDumpBytes = 512;

/// A block of 1 to 400 bytes, rich in the bytes the parser acts on.
QByteArray randomBlock(QRandomGenerator &rng)
{
    QByteArray block(int(rng.bounded(1, 401)), '\0');
    for (char &b : block) {
        const quint32 r = rng.bounded(100);
        b = r < 4 ? '\x02' : r < 8 ? '\r' : r < 10 ? '\t' : r < 12 ? '\n' : char(rng.bounded(256));
    }
    return block;
}

} // namespace

void tst_ReceiveStream::everyByteIsAccountedFor_data()
{
    QTest::addColumn<bool>("frameMode");
    QTest::addColumn<bool>("withDump");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("frame mode") << true << false << 11u;
    QTest::newRow("frame mode, dumps") << true << true << 12u;
    QTest::newRow("pass-through") << false << false << 13u;
    QTest::newRow("pass-through, dumps") << false << true << 14u;
}

void tst_ReceiveStream::everyByteIsAccountedFor()
{
    QFETCH(bool, frameMode);
    QFETCH(bool, withDump);
    QFETCH(quint32, seed);
    EngineRig rig(frameMode);
    QRandomGenerator rng(seed);
    qint64 fed = 0, dumped = 0, delivered = 0;

    connect(&rig.engine, &ucCOMM::OnChar, this, [&](quint8) { ++delivered; });
    connect(&rig.engine, &ucCOMM::OnPacket, this, [&](const QString &text, qint16 end) {
        delivered += text.size() + (end >= 0 ? 1 : 0);
    });
    bool take = false;
    connect(&rig.engine, &ucCOMM::OnComm, this, [&] {
        if ((take = !take))
            delivered += rig.engine.Text().size();
    });
    connect(&rig.engine, &ucCOMM::OnDumpDifference, this, [](qint32, bool &bAllow) { bAllow = true; });

    // A dump request is answered at once with the reading, exactly: a byte
    // more would make the reading untrusted.
    QList<QByteArray> readings;
    rig.onFrame([&](const QByteArray &) {
        QByteArray answer;
        while (answer.size() < kDumpBytes)
            answer += randomBlock(rng);
        answer.truncate(kDumpBytes);
        readings << answer;
        for (qsizetype pos = 0; pos < answer.size(); pos += 100)
            rig.mem.feed(answer.mid(pos, 100));
        fed += answer.size();
        dumped += kDumpBytes;
    });

    int dumps = 0;
    while (fed < kStreamBytes) {
        if (withDump && rng.bounded(40) == 0) {
            QByteArray buffer(kDumpBytes, '\0');
            QVERIFY(rig.engine.Dump(buffer));
            QCOMPARE(buffer, readings.at(readings.size() - 2)); // the first of the two
            ++dumps;
        } else {
            const QByteArray block = randomBlock(rng);
            rig.mem.feed(block);
            fed += block.size();
        }
    }
    QTest::qWait(150); // the packet timer hands over what is left in a frame
    if (frameMode)
        QCOMPARE(rig.engine.RxCount(), 0);
    delivered += rig.engine.RxCount();

    QCOMPARE(dumped + delivered, fed);
    QCOMPARE(dumps > 0, withDump);
    QVERIFY(!rig.engine.Busy());
}

QTEST_GUILESS_MAIN(tst_ReceiveStream)
#include "tst_receive_stream.moc"
