// SPDX-License-Identifier: Apache-2.0
// The simulated reader's reply rules and its control commands, without a line.
#include <QtTest>

#include "SimControl.h"
#include "SimReader.h"

namespace {

/// What the reader put on its line, chunk by chunk.
struct Sent {
    QByteArray bytes;
    // The pause that goes with this chunk. The reader reports it and does not wait itself, so a
    // stall of 900 ms costs a test no time.
    int pauseMs;
};

// Records the output signal of one reader. The connection is direct, so a reply is in sent as soon
// as receive returns and no event loop is needed. It holds this object's address for as long as
// the reader lives: do not copy a listener, and let the reader emit nothing once it is gone.
class Listener
{
public:
    explicit Listener(SimReader &reader)
    {
        QObject::connect(&reader, &SimReader::output, &reader,
                         [this](const QByteArray &bytes, int pauseMs) { sent.append({bytes, pauseMs}); });
    }
    // Joins the chunks, so their limits and pauses are lost; tests about timing look at sent.
    QByteArray all() const
    {
        QByteArray joined;
        for (const Sent &s : sent)
            joined += s.bytes;
        return joined;
    }
    QList<Sent> sent;
};

// Adds STX and CR only. A checksum, where a command needs one, is part of the text.
QByteArray frame(const QByteArray &text)
{
    return '\x02' + text + '\r';
}

/// What one request frame gets back from a fresh reader holding 0x3F in
/// register 16 and 0x01 in register 300.
QByteArray ask(const QByteArray &request, const QStringList &faults = {})
{
    SimReader reader;
    reader.setReg(16, 0x3F);
    reader.setReg(300, 0x01);
    for (const QString &f : faults) {
        QString why;
        // The result is used without a check, so the list must hold names that parse accepts.
        reader.setFault(*simfault::parse(f, &why), true);
    }
    // Connected last, so that only the reply to the request is recorded.
    Listener listener(reader);
    reader.receive(request);
    return listener.all();
}

} // namespace

// Drives SimReader and SimControl directly in this process. Bytes go in through receive, cards
// through presentCard and commands through SimControl::execute, while a Listener collects what
// comes out. A test that needs a reader makes a new one, for each data row too, so logs and faults
// start empty. Within a test, faults stay set and output piles up until cleared, hence the resets
// between steps.
class tst_SimReader : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Replies to a read end in a checksum, errors included; replies to the other commands here
    // have none. It is the low byte of the sum of the characters before it, written as two
    // hexadecimal digits.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QByteArray>("answer");
        const QStringList none;
        QTest::newRow("version") << frame("V") << none << frame("AROM-K4410,V1.02R002");
        QTest::newRow("poll") << frame("D") << none << frame("A,Brix7,Dual Reader");
        QTest::newRow("poll with id") << frame("D01") << none << frame("A,Brix7,Dual Reader");
        QTest::newRow("poll with bad id") << frame("DZZ") << none << frame("N02");
        // "A3F" sums to 0xBA.
        QTest::newRow("read") << frame("B10") << none << frame("A3FBA");
        QTest::newRow("read four digits") << frame("B012C") << none << frame("A01A2");
        // 0a is register 10, which ask leaves unset, so it reads 0xFF.
        QTest::newRow("read lower case") << frame("B0a") << none << frame("AFFCD");
        // 0200 is 512, one more than the last register.
        QTest::newRow("read past 511") << frame("B0200") << none << frame("N04B2");
        // An address has two or four digits; three are refused with N02 and not padded.
        QTest::newRow("read three digits") << frame("B100") << none << frame("N02B0");
        QTest::newRow("read refused") << frame("B10") << QStringList{"n05"} << frame("N05B3");
        QTest::newRow("read bad checksum") << frame("B10") << QStringList{"bad-rx-checksum"} << frame("A3FBB");
        // The request's own checksum covers "C10,3F", which sums to 0x149, so 49 follows.
        QTest::newRow("write") << frame("C10,3F49") << none << frame("A");
        QTest::newRow("write register 300") << frame("C012C,01A6") << none << frame("A");
        QTest::newRow("write bad checksum") << frame("C10,3F48") << none << frame("N03");
        QTest::newRow("write no checksum") << frame("C10,3F") << none << frame("N03");
        QTest::newRow("write refused") << frame("C10,3F49") << QStringList{"n05"} << frame("N05");
        QTest::newRow("write busy") << frame("C10,3F49") << QStringList{"n07-first-write"} << frame("N07");
        QTest::newRow("isp") << frame("X") << none << frame("A");
        QTest::newRow("card query, none") << frame("J") << none << frame("AFF");
        QTest::newRow("unknown") << frame("Q") << none << frame("N01");
        QTest::newRow("silent") << frame("V") << QStringList{"silent"} << QByteArray();
        // Bytes before STX are skipped, and a new STX drops the unfinished V frame, so only D is
        // answered.
        QTest::newRow("noise, split frame") << QByteArray("xy\r\x02V") + frame("D") << none
                                            << frame("A,Brix7,Dual Reader");
        // A frame that grows too long is dropped whole: not even N01 comes back when its CR
        // arrives.
        QTest::newRow("endless frame dropped") << '\x02' + QByteArray(300, 'V') + '\r' << none << QByteArray();
    }
    void replies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QStringList, faults);
        QFETCH(QByteArray, answer);
        QCOMPARE(ask(request, faults), answer);
    }

    void frameSplitAcrossReads()
    {
        SimReader reader;
        Listener listener(reader);
        // One byte per call, so the reader must keep the unfinished frame between calls to
        // receive.
        for (char b : frame("V"))
            reader.receive(QByteArray(1, b));
        QCOMPARE(listener.all(), frame("AROM-K4410,V1.02R002"));
    }

    void writeStoresAndLogs()
    {
        SimReader reader;
        Listener listener(reader);
        // Several frames in one call are handled in order. The last has checksum 48 where 49 is
        // right.
        reader.receive(frame("C10,3F49") + frame("C012C,01A6") + frame("C10,3F48"));
        QCOMPARE(reader.reg(16), quint8(0x3F));
        QCOMPARE(reader.reg(300), quint8(0x01));
        QCOMPARE(reader.writes(), (QList<int>{16, 300})); // the refused write is not logged
        QCOMPARE(reader.heard(), QByteArray("CCC")); // every command heard, refused or not
        reader.receive(frame("J") + frame("Y"));
        QCOMPARE(reader.heard(), QByteArray("CCCJY"));
        reader.clearWrites();
        reader.clearHeard();
        QVERIFY(reader.writes().isEmpty() && reader.heard().isEmpty());
    }

    void busyOnlyOnFirstWriteOfEachRegister()
    {
        SimReader reader;
        reader.setFault(SimFault::N07FirstWrite, true);
        Listener listener(reader);
        // The refusal is remembered per register: the first write to 16 gets N07 and the next two
        // pass, while register 17 (11 in hexadecimal) gets an N07 of its own. Refused writes are
        // not logged, so 16 is listed twice for three frames.
        reader.receive(frame("C10,3F49") + frame("C10,3F49") + frame("C10,3F49") + frame("C11,3F4A"));
        QCOMPARE(listener.all(), frame("N07") + frame("A") + frame("A") + frame("N07"));
        QCOMPARE(reader.writes(), (QList<int>{16, 16}));
    }

    void cardIsSentAndQueried()
    {
        SimReader reader;
        Listener listener(reader);
        reader.presentCard(1, "04a3b2c1");
        QCOMPARE(listener.all(), QByteArray("04A3B2C1\r\n"));
        // Drops the card's own output, so that the next check sees the reply alone.
        listener.sent.clear();
        reader.receive(frame("J"));
        QCOMPARE(listener.all(), frame("A01,04A3B2C1"));
        reader.removeCard();
        listener.sent.clear();
        reader.receive(frame("J"));
        QCOMPARE(listener.all(), frame("AFF"));
    }

    void dumpIsTheRawRegisterSpace()
    {
        SimReader reader;
        reader.setReg(0, 0x01);
        // A zero in the last register shows that the dump runs to its end and keeps zero bytes, as
        // unset registers read 0xFF.
        reader.setReg(511, 0x00);
        Listener listener(reader);
        reader.receive("\x02Y\r");
        const QByteArray dump = listener.all();
        QCOMPARE(dump.size(), 512);
        QCOMPARE(dump.at(0), '\x01');
        QCOMPARE(dump.at(1), '\xFF');
        QCOMPARE(dump.at(511), '\x00');
    }

    void dumpFaults()
    {
        SimReader reader;
        Listener listener(reader);

        // The argument is the offset of the byte that differs: at 100, the unset 0xFF becomes 0xFE
        // in the second dump.
        reader.setFault(SimFault::DumpDiffer, true, 100);
        // Three dumps show the pairing: the second differs, and the third starts a new pair and is
        // whole again.
        reader.receive("\x02Y\r\x02Y\r\x02Y\r");
        QCOMPARE(listener.sent.size(), 3);
        QCOMPARE(listener.sent.at(0).bytes, QByteArray(512, '\xFF'));
        QByteArray differs(512, '\xFF');
        differs[100] = '\xFE';
        QCOMPARE(listener.sent.at(1).bytes, differs); // the second of each pair
        QCOMPARE(listener.sent.at(2).bytes, QByteArray(512, '\xFF'));
        // A fault stays set until it is switched off and would shape the next dumps too.
        reader.setFault(SimFault::DumpDiffer, false);

        listener.sent.clear();
        reader.setFault(SimFault::DumpPause, true);
        reader.receive("\x02Y\r");
        QCOMPARE(listener.sent.size(), 2);
        QCOMPARE(listener.sent.at(0).bytes.size(), 256);
        QCOMPARE(listener.sent.at(1).bytes.size(), 256);
        // The pause belongs to the second half: the first 256 bytes go out before it.
        QCOMPARE(listener.sent.at(1).pauseMs, SimReader::kDumpPauseMs);

        listener.sent.clear();
        reader.setFault(SimFault::DumpPause, false);
        reader.setFault(SimFault::StopDump, true, 100);
        reader.receive("\x02Y\r");
        // Here the argument is the number of bytes sent: 100 of the 512, then nothing more.
        QCOMPARE(listener.all().size(), 100);
    }

    void delayAndGarbageShapeTheAnswer()
    {
        SimReader reader;
        Listener listener(reader);
        reader.setFault(SimFault::Delay, true, 250);
        reader.receive(frame("X"));
        QCOMPARE(listener.sent.size(), 1);
        QCOMPARE(listener.sent.at(0).pauseMs, 250);

        listener.sent.clear();
        reader.setFault(SimFault::Delay, false);
        reader.setFault(SimFault::Garbage, true, 7);
        reader.receive(frame("V"));
        const QByteArray garbled = listener.all();
        // Garbling keeps the length, so a caller still gets as many bytes as it waits for.
        QCOMPARE(garbled.size(), frame("AROM-K4410,V1.02R002").size());
        QVERIFY(garbled != frame("AROM-K4410,V1.02R002"));
    }

    void stallAndLoseHitOneCommand()
    {
        SimReader reader;
        Listener listener(reader);
        // The second command heard waits 900 ms; what is asked meanwhile is
        // answered at once after it, in order.
        QString why;
        // The value is the number of the command and the milliseconds, joined by a colon.
        reader.setFault(simfault::parse(QStringLiteral("stall=2:900"), &why).value(), true);
        reader.receive(frame("X") + frame("V") + frame("X"));
        QCOMPARE(listener.sent.size(), 3);
        QCOMPARE(listener.sent.at(0).pauseMs, 0);
        QCOMPARE(listener.sent.at(1).pauseMs, 900);
        QCOMPARE(listener.sent.at(1).bytes, frame("AROM-K4410,V1.02R002"));
        QCOMPARE(listener.sent.at(2).pauseMs, 0);

        listener.sent.clear();
        reader.setFault(SimFault::Stall, false);
        // Counting starts anew for this fault: three commands were heard above, yet 2 hits the
        // second of this batch.
        reader.setFault(SimFault::Lose, true, 2);
        reader.receive(frame("X") + frame("V") + frame("X"));
        QCOMPARE(listener.sent.size(), 2);
        QCOMPARE(listener.all(), frame("A") + frame("A"));
    }

    void faultNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "n05" << true;
        QTest::newRow("with value") << "dump-differ=17" << true;
        QTest::newRow("hex value") << "delay=0x10" << true;
        QTest::newRow("optional value") << "garbage" << true;
        QTest::newRow("value missing") << "delay" << false;
        QTest::newRow("value not allowed") << "silent=1" << false;
        QTest::newRow("value not a number") << "stop-dump=ten" << false;
        QTest::newRow("stall") << "stall=3:700" << true;
        QTest::newRow("stall without its time") << "stall=3" << false;
        QTest::newRow("stall at command 0") << "stall=0:700" << false;
        QTest::newRow("lose") << "lose=4" << true;
        QTest::newRow("unknown") << "explode" << false;
    }
    void faultNames()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString why;
        QCOMPARE(simfault::parse(text, &why).has_value(), valid);
        // The reason is filled in exactly when parsing fails.
        QCOMPARE(why.isEmpty(), valid);
    }

    void control_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reply");
        QTest::newRow("get") << "get 16" << "OK 3F";
        // Register numbers are taken in decimal or with 0x, but the value comes back as two bare
        // hexadecimal digits.
        QTest::newRow("get hex") << "get 0x10" << "OK 3F";
        QTest::newRow("get past 511") << "get 512" << "ERR usage: get REG (0-511)";
        QTest::newRow("set") << "set 17 0x41" << "OK";
        QTest::newRow("set too big") << "set 17 256" << "ERR usage: set REG VALUE (REG 0-511, VALUE 0-255)";
        QTest::newRow("card") << "card 5 123456789A" << "OK";
        QTest::newRow("card not hex") << "card 1 12G4" << "ERR card ID \"12G4\" is not 1-32 hexadecimal digits";
        QTest::newRow("fault") << "fault delay=50 on" << "OK";
        QTest::newRow("fault no state") << "fault n05" << "ERR usage: fault NAME[=ARG] on|off";
        // With nothing logged there is no space after OK.
        QTest::newRow("writes none") << "writes" << "OK";
        QTest::newRow("baud") << "baud 9600" << "OK";
        QTest::newRow("baud nonsense") << "baud fast" << "ERR usage: baud N (bits per second)";
        QTest::newRow("unknown") << "launch" << "ERR unknown command \"launch\"";
    }
    void control()
    {
        QFETCH(QString, line);
        QFETCH(QString, reply);
        SimReader reader;
        reader.setReg(16, 0x3F);
        SimControl control(reader);
        QCOMPARE(control.execute(line), reply);
    }

    void controlChangesTheReader()
    {
        SimReader reader;
        SimControl control(reader);
        Listener listener(reader);
        // A change of speed leaves SimControl as a signal, and the spy keeps its argument for the
        // check below.
        QSignalSpy baud(&control, &SimControl::baudRequested);

        QCOMPARE(control.execute("set 300 7"), QString("OK"));
        QCOMPARE(reader.reg(300), quint8(7));
        // Everything after the first space is the text, further spaces included.
        QCOMPARE(control.execute("version ROM-X,V2 beta"), QString("OK"));
        QCOMPARE(reader.versionText(), QByteArray("ROM-X,V2 beta"));
        QCOMPARE(control.execute("fault n05 on"), QString("OK"));
        QVERIFY(reader.hasFault(SimFault::N05));
        QCOMPARE(control.execute("fault n05 off"), QString("OK"));
        QVERIFY(!reader.hasFault(SimFault::N05));
        QCOMPARE(control.execute("baud 14400"), QString("OK"));
        QCOMPARE(baud.value(0).value(0).toInt(), 14400);

        reader.receive(frame("C10,3F49") + frame("C012C,01A6"));
        QCOMPARE(control.execute("writes"), QString("OK 16,300"));
        QCOMPARE(control.execute("clear-writes"), QString("OK"));
        QCOMPARE(control.execute("writes"), QString("OK"));

        const QString regs = control.execute("regs");
        QCOMPARE(regs.size(), 3 + 1024);
        // After the three characters "OK " each register takes two digits, so register 16 is at 3
        // + 32 = 35.
        QCOMPARE(regs.mid(3 + 2 * 16, 2), QString("3F"));
        // Lower case digits are accepted; 1024 of them fill all 512 registers, each with 0xAA.
        QCOMPARE(control.execute("load " + QString(1024, 'a')), QString("OK"));
        QCOMPARE(reader.reg(511), quint8(0xAA));
        QCOMPARE(control.execute("load ABC"), QString("ERR usage: load HEX (1024 hexadecimal digits)"));

        // The replies to both writes above are still recorded.
        listener.sent.clear();
        QCOMPARE(control.execute("card 2 DEADBEEF"), QString("OK"));
        QCOMPARE(listener.all(), QByteArray("DEADBEEF\r\n"));
        QCOMPARE(control.execute("remove"), QString("OK"));
        QVERIFY(!reader.hasCard());
    }
};

QTEST_GUILESS_MAIN(tst_SimReader)
#include "tst_simreader.moc"
