// SPDX-License-Identifier: Apache-2.0
// The engine's frames, transaction, waits and receive handler over an
// in-memory transport whose bytes arrive at chosen times.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "EngineRig.h"

// Checks how ucCOMM frames commands, waits for replies and sorts incoming bytes, by comparing what
// it writes to an in-memory transport and which signals it raises. QtTest runs the private slots
// and feeds a slot its rows from the one of the same name ending in _data. A test usually scripts
// the reader's answer first and then calls SendZelnetCMD with the command, whether to add a
// checksum, whether to check one, and the wait: -1 waits for the reply, 0 returns at once. The
// waits run in real time, so the chosen milliseconds are part of what is tested.
class tst_Engine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checksum_data();
    void checksum();
    void frameBytes_data();
    void frameBytes();
    void receiveChecksum_data();
    void receiveChecksum();
    void tricklingReaderIsNotCutOff();
    void silenceEndsTheWait_data();
    void silenceEndsTheWait();
    void tabDeliversDuringTransaction();
    void replyIsTheFrameWithAStatusLetter_data();
    void replyIsTheFrameWithAStatusLetter();
    void lateRepliesAreDroppedUntilBackInStep_data();
    void lateRepliesAreDroppedUntilBackInStep();
    void inputAfterTheResponseIsKept_data();
    void inputAfterTheResponseIsKept();
    void cancelEndsTheWait();
    void unsolicitedInput_data();
    void unsolicitedInput();
    void noWaitHandsTheResponseToEvents_data();
    void noWaitHandsTheResponseToEvents();
    void passThroughBuffersRawBytes();
    void closedPortSendsNothing();
    void commandIntervalPacing_data();
    void commandIntervalPacing();
    void portOpenSetsTheLineUp();
    void reopenWaitsOutTheClosePause();
    void portProperties();
};

namespace {

/// Every OnChar and OnPacket as one line, in order.
struct EventLog : QObject
{
    QStringList lines;
    explicit EventLog(ucCOMM &engine)
    {
        // The log is the context object of both connections, so they end when it is destroyed. The
        // tests declare it after the rig, so it goes first.
        connect(&engine, &ucCOMM::OnChar, this,
                [this](quint8 b) { lines << QStringLiteral("char %1").arg(int(b)); });
        // The second argument is the code of the byte that closed the text: 9 for TAB, 10 for LF,
        // 13 for CR, and -1 when the text was handed over without one.
        connect(&engine, &ucCOMM::OnPacket, this, [this](const QString &text, qint16 end) {
            lines << QStringLiteral("packet '%1' %2").arg(text).arg(end);
        });
    }
};

} // namespace

// A len of 0 sums the whole text, and a len past the end stops at the last character. A3F gives
// 0x41 + 0x33 + 0x46 = 0xBA, and its first two characters give 0x74.
void tst_Engine::checksum_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("len");
    QTest::addColumn<int>("sum");
    QTest::newRow("empty") << QString() << 0 << 0;
    QTest::newRow("V") << QStringLiteral("V") << 0 << 0x56;
    QTest::newRow("A3F") << QStringLiteral("A3F") << 0 << 0xBA;
    QTest::newRow("first two") << QStringLiteral("A3F") << 2 << 0x74;
    QTest::newRow("len past end") << QStringLiteral("A3F") << 9 << 0xBA;
    // The sum is taken over code-page bytes and keeps the low eight bits: 0xE9 + 0x41 = 0x12A,
    // which leaves 0x2A.
    QTest::newRow("wraps, code page") << QStringLiteral("\u00E9A") << 0 << 0x2A;
}

void tst_Engine::checksum()
{
    QFETCH(QString, text);
    QFETCH(int, len);
    QFETCH(int, sum);
    QCOMPARE(int(ucCOMM::CalcChkSum(text, len)), sum);
}

void tst_Engine::frameBytes_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("txChkSum");
    QTest::addColumn<int>("byteInterval");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("V") << QStringLiteral("V") << false << 0 << QByteArray::fromHex("02560D");
    // The checksum stands between the text and the CR as two upper-case hex digits and leaves out
    // the STX. V sums to 0x56, sent as the characters 5 and 6, which are the bytes 35 36.
    QTest::newRow("V checksum") << QStringLiteral("V") << true << 0 << QByteArray::fromHex("0256" "3536" "0D");
    QTest::newRow("C10,3F") << QStringLiteral("C10,3F") << true << 0
                            << QByteArray::fromHex("02433130" "2C3346" "3439" "0D");
    // The text sums to 0x1A6, so A6 is sent. The literal is split after the STX because a hex
    // escape takes in all the hex digits that follow it, here C012C.
    QTest::newRow("C012C,01") << QStringLiteral("C012C,01") << true << 0
                              << QByteArray("\x02" "C012C,01A6\r");
    QTest::newRow("byte by byte") << QStringLiteral("D") << false << 2 << QByteArray::fromHex("02440D");
}

void tst_Engine::frameBytes()
{
    QFETCH(QString, command);
    QFETCH(bool, txChkSum);
    QFETCH(int, byteInterval);
    QFETCH(QByteArray, bytes);
    EngineRig rig;
    rig.engine.ByteInterval = byteInterval;
    QSignalSpy monitor(&rig.engine, &ucCOMM::OnMonitorData);
    QCOMPARE(rig.engine.SendZelnetCMD(command, txChkSum, false, 0), QString());
    QCOMPARE(rig.mem.written(), bytes);
    // With a byte interval the engine writes one byte at a time, so the D frame takes three
    // writes. Without one the whole frame is a single write.
    QCOMPARE(rig.mem.writes().size(), byteInterval > 0 ? bytes.size() : 1);
    // The monitor reports the frame once and whole, however many writes it took. Its first
    // argument is false for sent data.
    QCOMPARE(monitor.count(), 1);
    QCOMPARE(monitor.at(0).at(0).toBool(), false);
    QCOMPARE(monitor.at(0).at(1).toByteArray(), bytes);
}

// With checking on, the last two characters are the checksum of those before them: A3F sums to
// 0xBA, so A3FBA yields A3F, in either letter case. A lone A leaves no room for a checksum and
// fails. With checking off the two digits stay in the result.
void tst_Engine::receiveChecksum_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("rxChkSum");
    QTest::addColumn<QString>("result");
    QTest::newRow("good") << QByteArray::fromHex("024133464241" "0D") << true << QStringLiteral("A3F");
    QTest::newRow("lower-case digits") << QByteArray("\x02" "A3Fba\r") << true << QStringLiteral("A3F");
    QTest::newRow("mismatch") << QByteArray("\x02" "A3FBB\r") << true << QString();
    QTest::newRow("too short") << QByteArray("\x02" "A\r") << true << QString();
    QTest::newRow("not asked for") << QByteArray("\x02" "A3FBB\r") << false << QStringLiteral("A3FBB");
}

void tst_Engine::receiveChecksum()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, rxChkSum);
    QFETCH(QString, result);
    EngineRig rig;
    rig.answer({reply});
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("B10"), false, rxChkSum, -1), result);
    // A bad checksum gives an empty result just as silence does, and Timeout() is what tells the
    // two apart. Busy() must be false again whether or not the checksum held.
    QVERIFY(!rig.engine.Timeout());
    QVERIFY(!rig.engine.Busy());
}

void tst_Engine::tricklingReaderIsNotCutOff()
{
    EngineRig rig;
    // The reply takes 1300 ms in all, well over the 500 ms limit, but its longest gap is 400 ms.
    // It gets through because each arrival starts the limit anew.
    rig.mem.onWrite = [&rig](const QByteArray &) {
        rig.mem.feedAt(400, "\x02");
        rig.mem.feedAt(700, "A");
        rig.mem.feedAt(1000, "B");
        rig.mem.feedAt(1300, "\r");
    };
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("X"), false, false, -1), QStringLiteral("AB"));
    QVERIFY(!rig.engine.IsTimeout());
}

// The limit counts from the last arrival and not from the send. With a first piece at 100 ms, the
// wait may end no earlier than 100 + 500 = 600 ms, and the rest, due at 900 ms, comes too late.
void tst_Engine::silenceEndsTheWait_data()
{
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("silent reader") << QList<int>{} << 500;
    QTest::newRow("silence inside a frame") << QList<int>{100, 900} << 600;
}

void tst_Engine::silenceEndsTheWait()
{
    QFETCH(QList<int>, times);
    QFETCH(int, atLeastMs);
    EngineRig rig;
    rig.mem.onWrite = [&rig, times](const QByteArray &) {
        // Two pieces are prepared, so a row may list at most two times. An empty list leaves the
        // reader silent.
        const QByteArray bytes[] = {"\x02" "A", "B\r"};
        for (int i = 0; i < times.size(); ++i)
            rig.mem.feedAt(times[i], bytes[i]);
    };
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("V"), false, false, -1), QString());
    QVERIFY(clock.elapsed() >= atLeastMs);
    QVERIFY(rig.engine.Timeout());
    QVERIFY(rig.engine.IsTimeout());
    // The second row gives up at about 600 ms, so 400 ms more gets past the piece due at 900 ms.
    QTest::qWait(400); // let the late bytes land before the rig goes
}

void tst_Engine::tabDeliversDuringTransaction()
{
    EngineRig rig;
    EventLog log(rig.engine);
    // A TAB hands over the text before it at once, even while a command waits. The result then
    // holds only what lies between the TAB and the CR.
    rig.answer({QByteArray("\x02" "AB\tCD\r")});
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("J"), false, false, -1), QStringLiteral("CD"));
    QCOMPARE(log.lines, QStringList{QStringLiteral("packet 'AB' 9")});
}

// The replies here start with A or N. A frame that came before the reply is passed on as one
// packet with end -1. A frame after it takes the ordinary receive path, which reports its STX as a
// char and its CR as end 13.
void tst_Engine::replyIsTheFrameWithAStatusLetter_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("reader's frame first") << QByteArray("\x02" "CARD\r\x02" "AV1\r") << "AV1"
                                          << QStringList{"packet 'CARD' -1"};
    QTest::newRow("reader's frame after") << QByteArray("\x02" "AV1\r\x02" "CARD\r") << "AV1"
                                          << QStringList{"char 2", "packet 'CARD' 13"};
    // A refusal ends the wait like any reply and is returned as text, so the caller can read its
    // code. It does not become an empty result.
    QTest::newRow("refusal") << QByteArray("\x02" "77\r\x02" "N01\r") << "N01"
                             << QStringList{"packet '77' -1"};
}

void tst_Engine::replyIsTheFrameWithAStatusLetter()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, reply);
    QFETCH(QStringList, events);
    EngineRig rig;
    EventLog log(rig.engine);
    rig.answer({block});
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("X"), false, false, -1), reply);
    QCOMPARE(log.lines, events);
}

void tst_Engine::lateRepliesAreDroppedUntilBackInStep_data()
{
    // What the reader sends, in order, for each frame after the first (which
    // times out); the first command's own late reply comes 600 ms after it.
    QTest::addColumn<QString>("first");
    // The answer to this query must not be mistaken for the late reply. After B10 a V will do, but
    // after V a second V would get the same text, so D is sent.
    QTest::addColumn<QString>("resync");   // the query the engine sends before the second command
    QTest::addColumn<bool>("lateBetween"); // the late reply lands between the two commands
    QTest::newRow("register read, late reply while the next waits")
        << QStringLiteral("B10") << QStringLiteral("V") << false;
    QTest::newRow("register read, late reply between the commands")
        << QStringLiteral("B10") << QStringLiteral("V") << true;
    QTest::newRow("version query: the poll resyncs") << QStringLiteral("V") << QStringLiteral("D") << false;
}

void tst_Engine::lateRepliesAreDroppedUntilBackInStep()
{
    QFETCH(QString, first);
    QFETCH(QString, resync);
    QFETCH(bool, lateBetween);
    EngineRig rig;
    EventLog log(rig.engine);
    QStringList sent;
    const auto replyTo = [](const QString &cmd) {
        if (cmd == QLatin1String("V"))
            return zelnetFrame(QStringLiteral("AROM-K4410,V1.02R002"));
        if (cmd.startsWith(QLatin1Char('D')))
            return zelnetFrame(QStringLiteral("A,Brix7,Dual Reader"));
        return zelnetFrame(QStringLiteral("A3F"), true);
    };
    // With lateBetween false, the first wait ends at about 500 ms and the resync query goes out.
    // The late reply lands at 600 ms and the resync answer at about 700 ms, behind it. The second
    // command is sent after that answer has come.
    rig.onFrame([&](const QByteArray &frame) {
        // Cuts off the STX in front and the CR behind, which leaves the command text.
        sent << textenc::fromBytes(frame.mid(1, frame.size() - 2));
        if (sent.size() == 1)
            rig.mem.feedAt(600, replyTo(sent.first())); // late: after the 500 ms limit
        else if (sent.size() > 1)
            rig.mem.feedAt(lateBetween ? 1 : 200, replyTo(sent.last())); // in order, after the late one
    });
    QCOMPARE(rig.engine.SendZelnetCMD(first, false, false, -1), QString());
    QVERIFY(rig.engine.IsTimeout());
    if (lateBetween)
        QTest::qWait(200); // the late reply lands while nothing waits
    // The second command's reply is its own, not the late one, and costs one
    // resync query, whose reply is dropped unseen like the late one.
    quint8 value = 0;
    // GetRegister writes the register number in hex, so 0x20 becomes B20, and it reads the 3F of
    // the reply A3F as the value.
    QVERIFY(rig.engine.GetRegister(0x20, value));
    QCOMPARE(value, quint8(0x3F));
    QCOMPARE(sent, (QStringList{first, resync, QStringLiteral("B20")}));
    // Neither the late reply nor the resync answer may surface as a char or a packet, even when
    // the late one lands while no command waits.
    QCOMPARE(log.lines, QStringList());
    // Back in step: the next command goes straight out.
    QVERIFY(rig.engine.GetRegister(0x21, value));
    // Three frames had been sent up to B20. The fourth is the read of 0x21 itself, with no further
    // resync query.
    QCOMPARE(sent.size(), 4);
    QTest::qWait(700); // let any late bytes land before the rig goes
}

void tst_Engine::inputAfterTheResponseIsKept_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("events");
    // Outside a frame the bytes go to OnChar one by one. The CR therefore closes an empty packet,
    // since the digits were already reported, and the LF is one more char.
    QTest::newRow("card line") << QByteArray("12\r\n")
                               << QStringList{"char 49", "char 50", "packet '' 13", "char 10"};
    QTest::newRow("another frame") << QByteArray("\x02" "77\r") << QStringList{"char 2", "packet '77' 13"};
}

void tst_Engine::inputAfterTheResponseIsKept()
{
    QFETCH(QByteArray, after);
    QFETCH(QStringList, events);
    EngineRig rig;
    EventLog log(rig.engine);
    // The response and what follows it arrive in one block.
    rig.answer({QByteArray("\x02" "AFF\r") + after});
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("J"), false, false, -1), QStringLiteral("AFF"));
    // There is no event-loop wait before this check, so the kept input must have been reported by
    // the time the call returns.
    QCOMPARE(log.lines, events);
}

void tst_Engine::cancelEndsTheWait()
{
    EngineRig rig;
    rig.engine.setZelnetTimeout(5000);
    // The timer can fire during the call because the wait keeps processing events, and the wait
    // has to notice the flag by itself.
    QTimer::singleShot(50, &rig.engine, [&rig] { rig.engine.Cancel = true; });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("V"), false, false, -1), QString());
    // Less than 4000 ms shows that the flag ended the wait and not the 5000 ms limit. Timeout() is
    // true after a cancel as well, so it does not tell the two apart.
    QVERIFY(clock.elapsed() < 4000);
    QVERIFY(rig.engine.Timeout());
}

void tst_Engine::unsolicitedInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("frame") << QByteArray("\x02" "12\r")
                           << QStringList{"char 2", "packet '12' 13"};
    QTest::newRow("CR outside a frame") << QByteArray("1\r") << QStringList{"char 49", "packet '' 13"};
    // Without a closing byte the text is held until the packet timer runs out, then delivered with
    // end -1.
    QTest::newRow("no terminator") << QByteArray("\x02" "12") << QStringList{"char 2", "packet '12' -1"};
    // TAB and LF deliver the text so far but leave the frame open, so 2 and 3 are still collected
    // and not reported as chars.
    QTest::newRow("TAB and LF in a frame")
        << QByteArray("\x02" "1\t2\n3\r") << QStringList{"char 2", "packet '1' 9", "packet '2' 10", "packet '3' 13"};
    QTest::newRow("LF outside a frame") << QByteArray("1\n") << QStringList{"char 49", "char 10"};
    // A new STX first hands over the unfinished text with end -1, and then reports itself as char
    // 2.
    QTest::newRow("STX flushes pending bytes")
        << QByteArray("\x02" "1\x02" "2\r") << QStringList{"char 2", "packet '1' -1", "char 2", "packet '2' 13"};
    QTest::newRow("bytes after the CR") << QByteArray("\x02" "1\r3")
                                        << QStringList{"char 2", "packet '1' 13", "char 51"};
}

void tst_Engine::unsolicitedInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, events);
    EngineRig rig;
    EventLog log(rig.engine);
    QSignalSpy comm(&rig.engine, &ucCOMM::OnComm);
    rig.mem.feed(bytes);
    QTest::qWait(150); // the packet timer: 100 ms after the last byte
    QCOMPARE(log.lines, events);
    // In frame mode OnComm stays silent and no bytes are left behind in the raw buffer.
    QCOMPARE(comm.count(), 0);
    QCOMPARE(rig.engine.RxCount(), 0);
}

void tst_Engine::noWaitHandsTheResponseToEvents_data()
{
    QTest::addColumn<bool>("frameMode");
    QTest::newRow("frame mode") << true;
    QTest::newRow("pass-through") << false;
}

// With a wait of 0 the call comes back empty and the answer is treated like unsolicited input.
// Frame mode turns it into chars and packets, while pass-through raises OnComm and keeps the raw
// bytes.
void tst_Engine::noWaitHandsTheResponseToEvents()
{
    QFETCH(bool, frameMode);
    EngineRig rig(frameMode);
    EventLog log(rig.engine);
    QSignalSpy comm(&rig.engine, &ucCOMM::OnComm);
    rig.answer({QByteArray("\x02" "AV1\r")}, 50);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("V"), false, false, 0), QString());
    QVERIFY(clock.elapsed() < 250);
    // A send must leave the mode as it found it, or the answer would go to the wrong one of the
    // two paths.
    QCOMPARE(rig.engine.MSCommMode(), !frameMode);
    QTest::qWait(150);
    if (frameMode) {
        QCOMPARE(log.lines, (QStringList{"char 2", "packet 'AV1' 13"}));
    } else {
        QVERIFY(log.lines.isEmpty());
        QCOMPARE(comm.count(), 1);
        QCOMPARE(rig.engine.Text(), QStringLiteral("\x02" "AV1\r"));
    }
}

void tst_Engine::passThroughBuffersRawBytes()
{
    EngineRig rig(false);
    QSignalSpy comm(&rig.engine, &ucCOMM::OnComm);
    rig.mem.feed("AB\x02");
    rig.mem.feed("\r");
    // OnComm comes once for each block that arrives, whatever its length.
    QCOMPARE(comm.count(), 2);
    QCOMPARE(rig.engine.RxCount(), 4);
    // Reading Text takes the bytes out of the buffer, so RxCount falls from 4 to 0.
    QCOMPARE(rig.engine.Text(), QStringLiteral("AB\x02\r"));
    QCOMPARE(rig.engine.RxCount(), 0);

    // Another port event reaches the host in pass-through mode only.
    rig.mem.raiseEvent(1004);
    QCOMPARE(comm.count(), 3);
    rig.engine.setMSCommMode(false);
    rig.mem.raiseEvent(1004);
    QCOMPARE(comm.count(), 3);

    // Writing Text sends the bytes as they are.
    rig.engine.setText(QStringLiteral("x\u00FF"));
    // Each character becomes one code-page byte, so U+00FF is the single byte FF. No STX or CR is
    // added.
    QCOMPARE(rig.mem.written(), QByteArray("x\xFF"));
}

// The error count is checked before Dump and setText are called, so it speaks for the send alone.
// The empty write list at the end covers all three.
void tst_Engine::closedPortSendsNothing()
{
    EngineRig rig;
    rig.engine.setPortOpen(false);
    QSignalSpy error(&rig.engine, &ucCOMM::OnError);
    QCOMPARE(rig.engine.SendZelnetCMD(QStringLiteral("V"), false, false, -1), QString());
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(0).toString(), QStringLiteral("SendZelnetCMD - Port is Close!"));
    QByteArray buffer(16, '\0');
    QVERIFY(!rig.engine.Dump(buffer));
    rig.engine.setText(QStringLiteral("x"));
    QCOMPARE(rig.mem.written(), QByteArray());
}

void tst_Engine::commandIntervalPacing_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("paced");
    // An interval of 9 ms is slept out, so frames start at least 9 ms apart. With 1000 ms there is
    // no such sleep, and the gaps must stay under half of it, 500 ms.
    QTest::newRow("short rest is slept") << 9 << true;
    QTest::newRow("long rest is not") << 1000 << false;
}

void tst_Engine::commandIntervalPacing()
{
    QFETCH(int, interval);
    QFETCH(bool, paced);
    EngineRig rig;
    rig.engine.CommandInterval = interval;
    QTest::qWait(20);
    // Enough gaps that some start just before a millisecond boundary, where
    // a pause timed in whole milliseconds comes out a millisecond short.
    constexpr int kFrames = 25;
    for (int i = 0; i < kFrames; ++i) {
        // The host's own work after a transaction: part of the interval.
        QElapsedTimer busy;
        busy.start();
        // Spins, because a sleep could overrun 0.6 ms by a wide margin. In the 9 ms row this
        // leaves about 8.4 ms for the engine to wait.
        while (busy.nsecsElapsed() < 600000) {
        }
        rig.engine.SendZelnetCMD(QStringLiteral("V"), false, false, 0);
    }
    const QList<qint64> t = rig.mem.writeTimes();
    QCOMPARE(t.size(), kFrames);
    const qint64 intervalNs = qint64(interval) * 1000000;
    // Compares nanoseconds without rounding, so a gap of 8.9 ms fails the 9 ms row. The 25 frames
    // have 24 gaps between them, hence the start at 1.
    for (int i = 1; i < kFrames; ++i) {
        const qint64 gap = t[i] - t[i - 1];
        if (paced)
            QVERIFY2(gap >= intervalNs, qPrintable(QStringLiteral("gap %1: %2 ns").arg(i).arg(gap)));
        else
            QVERIFY2(gap < intervalNs / 2, qPrintable(QStringLiteral("gap %1: %2 ns").arg(i).arg(gap)));
    }
}

void tst_Engine::portOpenSetsTheLineUp()
{
    // The transport is declared first so that it outlives the engine, which holds pointers to it.
    // An EngineRig would come with its port already open.
    MemoryTransport mem;
    ucCOMM engine{QList<ucCOMM::Transport>{{&mem, &mem}}};
    engine.setCommPort(QStringLiteral("MEM1"));
    // Drops what was recorded so far, so that the list below holds only the calls made by opening.
    mem.calls.clear();
    engine.setPortOpen(true);
    // The input mode, threshold and both lines are set before PortOpen, which must come last.
    QCOMPARE(mem.calls, (QStringList{"InputMode=1", "RThreshold=1", "DTREnable=1", "RTSEnable=1", "PortOpen=1"}));
    QCOMPARE(mem.RThreshold(), 1);
    mem.calls.clear();
    // Opening a port that is already open must not reach the transport at all.
    engine.setPortOpen(true);
    QVERIFY(mem.calls.isEmpty());

    // With user mode off, a close has no effect, and a command returns empty without a byte being
    // written.
    engine.setUserMode(false);
    engine.setPortOpen(false);
    QVERIFY(engine.PortOpen());
    QCOMPARE(engine.SendZelnetCMD(QStringLiteral("V"), false, false, 0), QString());
    QVERIFY(mem.written().isEmpty());
}

// The pause a closed port needs is owed to the next open, not to the close:
// a program that closes its port and ends does not wait for it.
void tst_Engine::reopenWaitsOutTheClosePause()
{
    EngineRig rig;
    QVERIFY(rig.engine.PortOpen());
    QElapsedTimer clock;
    // The clock starts before the close, so the 50 ms span the close and the reopening together.
    clock.start();
    rig.engine.setPortOpen(false);
    QVERIFY(!rig.engine.PortOpen());
    rig.engine.setPortOpen(true);
    QVERIFY(rig.engine.PortOpen());
    QVERIFY2(clock.elapsed() >= 50, qPrintable(QString::number(clock.elapsed())));
}

void tst_Engine::portProperties()
{
    EngineRig rig;
    // A limit of 100 ms is not accepted and 500 ms applies, while 151 ms is kept as given.
    rig.engine.setZelnetTimeout(100);
    QCOMPARE(rig.engine.ZelnetTimeout(), 500);
    rig.engine.setZelnetTimeout(151);
    QCOMPARE(rig.engine.ZelnetTimeout(), 151);

    rig.engine.setPortOpen(false);
    // A rate set on a closed port shows in Settings, but BaudRate() reads 0 until the port is
    // opened with it.
    rig.engine.setBaudRate(9600);
    QCOMPARE(rig.engine.Settings(), QStringLiteral("9600"));
    QCOMPARE(rig.engine.BaudRate(), 0);
    // Clearing DTR on a closed port does not last, because opening raises it again. Cleared on the
    // open port, it stays down.
    rig.engine.setDTREnable(false);
    rig.engine.setPortOpen(true);
    QCOMPARE(rig.engine.BaudRate(), 9600);
    QVERIFY(rig.engine.DTREnable());
    rig.engine.setDTREnable(false);
    QVERIFY(!rig.engine.DTREnable());
    QCOMPARE(rig.engine.CommPort(), QStringLiteral("MEM1"));
}

// Builds a main with a QCoreApplication, since the waits and timers need an event loop but no
// display.
QTEST_GUILESS_MAIN(tst_Engine)
#include "tst_engine.moc"
