// SPDX-License-Identifier: Apache-2.0
// The reader commands over an in-memory transport: command texts, status
// letters, retries and their OnError lines, runs of registers, the dump.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "EngineRig.h"

// Drives the ucCOMM commands through EngineRig, whose in-memory transport answers each frame with
// a scripted reply, and compares the frames sent, the values returned and the OnError lines.
// Version, polling and single registers come first, then runs of registers, which are built from
// single commands, and last the dump, which is read twice and compared. A rig is made afresh in
// each test function, already in step with its reader, so the writes counted are those of the
// command under test. Replies arrive by timer while the engine call is still waiting.
class tst_Commands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionAndPolling_data();
    void versionAndPolling();
    void registerAddresses_data();
    void registerAddresses();
    void getRegisterRetries_data();
    void getRegisterRetries();
    void setRegisterRetries_data();
    void setRegisterRetries();
    void registerRuns_data();
    void registerRuns();
    void runOutsideTheArraySendsNothing();
    void dumpReadingsCompared_data();
    void dumpReadingsCompared();
    void dumpGapFails();
    void dumpWaitReportsAndCancel();
};

namespace {

// Takes the first argument of each recorded OnError, in the order of emission, so a comparison
// covers both the texts and the number of failed attempts.
QStringList errorLines(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &args : spy)
        lines << args.at(0).toString();
    return lines;
}

// The step of 7 is odd, so 256 bytes pass before the values repeat, and a piece lost or moved by
// less than that shows up. The seed sets the first byte: seed 3 gives 3, 10, 17.
QByteArray pattern(int n, int seed)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

} // namespace

void tst_Commands::versionAndPolling_data()
{
    QTest::addColumn<int>("command"); // 0 version, 1 poll without ID, 2 poll with ID 1
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("autoScanReceive");
    // The literal is split after \x02 because a hex escape takes in each hex digit that follows:
    // "\x02A" would be one character, 0x2A. V and N are no hex digits, so those frames need no
    // split. The status letter A is cut from the result, and in the next row the comma after it
    // too.
    QTest::newRow("version") << 0 << QByteArray("\x02" "AROM-K4410,V1.02R002\r") << QByteArray("\x02V\r")
                             << "ROM-K4410,V1.02R002" << "";
    QTest::newRow("version with comma") << 0 << QByteArray("\x02" "A,ROM-K4410,V1\r") << QByteArray("\x02V\r")
                                        << "ROM-K4410,V1" << "";
    QTest::newRow("version refused") << 0 << QByteArray("\x02N05\r") << QByteArray("\x02V\r") << "" << "";
    QTest::newRow("poll") << 1 << QByteArray("\x02" "A,Brix7,x\r") << QByteArray("\x02" "D\r")
                          << "Brix7,x" << "Brix7,x";
    QTest::newRow("poll with ID") << 2 << QByteArray("\x02" "A\r") << QByteArray("\x02" "D01\r") << "" << "";
    // A refusal returns an empty text but must leave AutoScanReceive as the poll before it set it.
    QTest::newRow("poll refused keeps the last text")
        << 1 << QByteArray("\x02N02\r") << QByteArray("\x02" "D\r") << "" << "Brix7,old";
}

void tst_Commands::versionAndPolling()
{
    QFETCH(int, command);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, sent);
    QFETCH(QString, result);
    QFETCH(QString, autoScanReceive);
    EngineRig rig;
    // The expected text doubles as the switch: only the row that keeps an old text needs an
    // earlier poll to put it there. The writes of that poll are cleared, so `sent` covers the
    // second one alone.
    if (autoScanReceive == QLatin1String("Brix7,old")) {
        rig.answer({QByteArray("\x02" "A,Brix7,old\r"), reply});
        rig.engine.Polling(0, true);
        rig.mem.clearWrites();
    } else {
        rig.answer({reply});
    }
    // Command 1 passes true and is sent as a bare D, although the ID argument is 1; command 2
    // passes false and sends D01.
    const QString got = command == 0 ? rig.engine.GetVersion() : rig.engine.Polling(1, command == 1);
    QCOMPARE(got, result);
    QCOMPARE(rig.mem.written(), sent);
    QCOMPARE(rig.engine.AutoScanReceive(), autoScanReceive);
}

// Addresses up to 255 go out as two hex digits, from 256 on as four, so 255 and 256 mark the
// change. Reads carry no checksum, writes do.
void tst_Commands::registerAddresses_data()
{
    QTest::addColumn<int>("addr");
    QTest::addColumn<QByteArray>("getFrame");
    QTest::addColumn<QByteArray>("setFrame");
    // Spelled out byte by byte, including the checksum digits 49, so this row does not lean on
    // CalcChkSum; zelnetFrame calls it for the write frames of the other rows.
    QTest::newRow("16") << 16 << QByteArray::fromHex("024231300D")
                        << QByteArray::fromHex("024331302C334634390D");
    QTest::newRow("255") << 255 << QByteArray("\x02" "BFF\r") << zelnetFrame("CFF,3F", true);
    QTest::newRow("256") << 256 << QByteArray("\x02" "B0100\r") << zelnetFrame("C0100,3F", true);
    QTest::newRow("300") << 300 << QByteArray::fromHex("02423031324" "30D") << zelnetFrame("C012C,3F", true);
}

void tst_Commands::registerAddresses()
{
    QFETCH(int, addr);
    QFETCH(QByteArray, getFrame);
    QFETCH(QByteArray, setFrame);
    EngineRig rig;
    // The read reply is A3F with its checksum BA: 0x41 + 0x33 + 0x46 = 0xBA. The reply to the
    // write is a plain A without checksum.
    rig.answer({QByteArray::fromHex("024133464241" "0D"), QByteArray("\x02" "A\r")});
    quint8 value = 0;
    QVERIFY(rig.engine.GetRegister(addr, value));
    QCOMPARE(value, quint8(0x3F));
    QVERIFY(rig.engine.SetRegister(addr, 0x3F));
    // Exactly two writes in this order: each command leaves as one frame and neither is retried.
    QCOMPARE(rig.mem.writes(), (QList<QByteArray>{getFrame, setFrame}));
}

// A read is tried up to three times, and each failed try gives one OnError line; N05 ends it at
// once. After a time-out or a bad checksum the text behind "Err=" is empty. Failing rows expect
// 0x77, the value the variable had before the call.
void tst_Commands::getRegisterRetries_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("errors");
    const QString prefix = QStringLiteral("GetRegister - Reg=16, Err=");
    QTest::newRow("N05: no retry") << QList<QByteArray>{zelnetFrame("N05", true)} << false << 0x77
                                   << QStringList{prefix + "N05"};
    QTest::newRow("three time-outs") << QList<QByteArray>{{}, {}, {}} << false << 0x77
                                     << QStringList{prefix, prefix, prefix};
    // 0x100 is 256, one more than a register holds, so the reply counts as a failed try and the
    // command is sent again.
    QTest::newRow("value above a byte, then good")
        << QList<QByteArray>{zelnetFrame("A100", true), zelnetFrame("A7", true)} << true << 0x07
        << QStringList{prefix + "A100"};
    // 0x100000000 needs 33 bits; cut down to 32 it would be 0 and pass for a good register value.
    QTest::newRow("nine digits do not wrap to a byte")
        << QList<QByteArray>{zelnetFrame("A100000000", true), {}, {}} << false << 0x77
        << QStringList{prefix + "A100000000", prefix, prefix};
    // The digits 00 do not match the BA that A3F needs. The second reply has a right checksum but
    // no value behind the A, which reads as 0 and still succeeds.
    QTest::newRow("bad checksum, then good")
        << QList<QByteArray>{QByteArray("\x02" "A3F00\r"), zelnetFrame("A", true)} << true << 0
        << QStringList{prefix};
}

void tst_Commands::getRegisterRetries()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, ok);
    QFETCH(int, value);
    QFETCH(QStringList, errors);
    EngineRig rig;
    // A short time-out keeps the rows with silent tries quick; the scripted replies come after 1
    // ms.
    rig.engine.setZelnetTimeout(200);
    rig.answer(replies);
    QSignalSpy error(&rig.engine, &ucCOMM::OnError);
    quint8 got = 0x77;
    QCOMPARE(rig.engine.GetRegister(16, got), ok);
    QCOMPARE(int(got), value);
    QCOMPARE(errorLines(error), errors);
    // A success takes one frame more than there were errors, a failure one frame per error. For
    // A100 and then A7 that is 1 error and 2 frames. The version queries or polls the engine sends
    // after a silence are counted by the rig and taken off here.
    QCOMPARE(rig.mem.writes().size() - rig.resyncs, ok ? errors.size() + 1 : qMax(1, int(errors.size())));
}

// The number of tries depends on the kind of failure: N05 gives up after one, N07 after two, and
// silence or an unfit reply after three. Unlike GetRegister, a write names its time-out in the
// error line, and a reply of A0 is reported the same way.
void tst_Commands::setRegisterRetries_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QStringList>("errors");
    const QString prefix = QStringLiteral("SetRegister - Reg=16, Err=");
    QTest::newRow("A") << QList<QByteArray>{zelnetFrame("A")} << true << 1 << QStringList{};
    QTest::newRow("N07 twice") << QList<QByteArray>{zelnetFrame("N07"), zelnetFrame("N07")} << false << 2
                               << QStringList{prefix + "N07", prefix + "N07"};
    QTest::newRow("N07, then A") << QList<QByteArray>{zelnetFrame("N07"), zelnetFrame("A")} << true << 2
                                 << QStringList{prefix + "N07"};
    QTest::newRow("N05 once") << QList<QByteArray>{zelnetFrame("N05")} << false << 1
                              << QStringList{prefix + "N05"};
    QTest::newRow("A0 is no success")
        << QList<QByteArray>{zelnetFrame("A0"), zelnetFrame("A0"), zelnetFrame("A0")} << false << 3
        << QStringList{prefix + "Timeout", prefix + "Timeout", prefix + "Timeout"};
    QTest::newRow("time-out, then A") << QList<QByteArray>{{}, zelnetFrame("A")} << true << 2
                                      << QStringList{prefix + "Timeout"};
}

void tst_Commands::setRegisterRetries()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, ok);
    QFETCH(int, attempts);
    QFETCH(QStringList, errors);
    EngineRig rig;
    rig.engine.setZelnetTimeout(200);
    rig.answer(replies);
    QSignalSpy error(&rig.engine, &ucCOMM::OnError);
    QCOMPARE(rig.engine.SetRegister(16, 0x3F), ok);
    QCOMPARE(rig.mem.writes().size() - rig.resyncs, attempts);
    QCOMPARE(errorLines(error), errors);
}

// `array` is the caller's buffer before the call, `start` an offset into that buffer and not a
// register address. A count of -1 covers the whole array, and `commands` is the number of single
// register commands the run may cost.
void tst_Commands::registerRuns_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QByteArray>("registers");
    QTest::addColumn<QByteArray>("array");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("commands");
    QTest::addColumn<QByteArray>("after"); // the array (read) or the registers (write)
    const QByteArray regs = QByteArray::fromHex("41420043");
    // The 00 in the third register ends the run after three reads. The fourth byte is not read but
    // expected as 00, not 55: the rest of the array is cleared.
    QTest::newRow("read to terminator") << false << regs << QByteArray(4, '\x55') << -1 << 0 << true << true << 3
                                        << QByteArray::fromHex("41420000");
    QTest::newRow("read all") << false << regs << QByteArray(4, '\x55') << -1 << 0 << false << true << 4 << regs;
    // The two values land at offsets 3 and 4 of the five bytes, and the three before them keep
    // their 55.
    QTest::newRow("read into the middle") << false << regs << QByteArray(5, '\x55') << 2 << 3 << false << true << 2
                                          << QByteArray::fromHex("5555554142");
    // A count of 0 is a failure, not an empty success, and leaves the array alone.
    QTest::newRow("read nothing") << false << regs << QByteArray(4, '\x55') << 0 << 0 << false << false << 0
                                  << QByteArray(4, '\x55');
    // The terminator itself is written before the run stops: two commands, with the third register
    // still at 11.
    QTest::newRow("write to terminator") << true << QByteArray(3, '\x11') << QByteArray::fromHex("410043") << -1 << 0
                                         << true << true << 2 << QByteArray::fromHex("410011");
    QTest::newRow("write FF ends too") << true << QByteArray(3, '\x11') << QByteArray::fromHex("41FF43") << -1 << 0
                                       << true << true << 2 << QByteArray::fromHex("41FF11");
    QTest::newRow("write all") << true << QByteArray(3, '\x11') << QByteArray::fromHex("410043") << -1 << 0
                               << false << true << 3 << QByteArray::fromHex("410043");
}

void tst_Commands::registerRuns()
{
    QFETCH(bool, write);
    QFETCH(QByteArray, registers);
    QFETCH(QByteArray, array);
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(bool, terminal);
    QFETCH(bool, ok);
    QFETCH(int, commands);
    QFETCH(QByteArray, after);
    EngineRig rig;
    int reads = 0, writes = 0;
    // The rig keeps the pointer and changes `registers` in place, so after a write run the
    // variable holds what the reader would have stored.
    rig.actAsReader(&registers, &reads, &writes);
    if (write) {
        QCOMPARE(rig.engine.SetRegisterEx(0, array, count, start, terminal), ok);
        QCOMPARE(writes, commands);
        QCOMPARE(registers, after);
    } else {
        QCOMPARE(rig.engine.GetRegisterEx(0, array, count, start, terminal), ok);
        QCOMPARE(reads, commands);
        QCOMPARE(array, after);
    }
}

void tst_Commands::runOutsideTheArraySendsNothing()
{
    EngineRig rig;
    QByteArray registers(8, '\x01');
    rig.actAsReader(&registers);
    QByteArray array(4, '\0');
    // Offset 2 plus 3 bytes makes 5, one past the array of 4.
    QVERIFY(!rig.engine.GetRegisterEx(0, array, 3, 2));
    // A count of -1 works from start 0 in the rows above but is refused from start 1, so it does
    // not mean "the rest of the array".
    QVERIFY(!rig.engine.SetRegisterEx(0, array, -1, 1));
    QVERIFY(!rig.engine.GetRegisterEx(0, array, 2, -1));
    // The reader would have answered, so an empty write log shows that the bounds are checked
    // before the first frame and no register is touched by half a run.
    QVERIFY(rig.mem.written().isEmpty());

    // A failure inside a run stops it there.
    rig.answer({zelnetFrame("A01", true), zelnetFrame("N05", true)});
    QVERIFY(!rig.engine.GetRegisterEx(0, array));
    // The first reply fills one byte, and N05 ends the second read without a retry, so two frames
    // are the whole traffic.
    QCOMPARE(rig.mem.writes().size(), 2);
    QCOMPARE(array, QByteArray::fromHex("01000000"));
}

// Both readings differ at offsets 5 and 300. When the handler refuses, the comparison stops at the
// first difference, so only 5 is reported; when it allows, it goes on to 300.
void tst_Commands::dumpReadingsCompared_data()
{
    QTest::addColumn<QList<int>>("differAt");
    QTest::addColumn<bool>("allow");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("reported");
    QTest::newRow("equal") << QList<int>{} << false << true << QList<int>{};
    QTest::newRow("different") << QList<int>{5, 300} << false << false << QList<int>{5};
    QTest::newRow("different, allowed") << QList<int>{5, 300} << true << true << QList<int>{5, 300};
}

void tst_Commands::dumpReadingsCompared()
{
    QFETCH(QList<int>, differAt);
    QFETCH(bool, allow);
    QFETCH(bool, ok);
    QFETCH(QList<int>, reported);
    EngineRig rig;
    const QByteArray first = pattern(512, 3);
    QByteArray second = first;
    // Inverting the bits changes the byte whatever its value, so the two readings are sure to
    // differ here.
    for (int offset : differAt)
        second[offset] = char(~second[offset]);
    int requests = 0;
    rig.onFrame([&](const QByteArray &frame) {
        // A failure here leaves only the lambda: it is recorded, but the test runs on and the
        // frame gets no answer.
        QCOMPARE(frame, QByteArray("\x02Y\r"));
        const QByteArray reading = requests++ == 0 ? first : second;
        // In pieces, as a serial line delivers it.
        rig.mem.feedAt(5, reading.left(100));
        rig.mem.feedAt(15, reading.mid(100));
    });
    QList<int> got;
    // The handler answers through the bAllow reference, so it must run inside the emission; with
    // sender and receiver in one thread the connection is a direct one.
    connect(&rig.engine, &ucCOMM::OnDumpDifference, this, [&](qint32 offset, bool &bAllow) {
        got << offset;
        bAllow = allow;
    });
    QByteArray buffer(512, '\0');
    QCOMPARE(rig.engine.Dump(buffer), ok);
    QCOMPARE(requests, 2);
    // The buffer holds the first reading in every row, also when the differences made the dump
    // fail.
    QCOMPARE(buffer, first);
    QCOMPARE(got, reported);
    QVERIFY(!rig.engine.Busy());
}

void tst_Commands::dumpGapFails()
{
    EngineRig rig;
    const QByteArray reading = pattern(512, 9);
    rig.onFrame([&](const QByteArray &) {
        rig.mem.feedAt(5, reading.left(200));
        // The remaining 312 bytes come about 695 ms after the first 200, later than the dump is
        // willing to wait.
        rig.mem.feedAt(700, reading.mid(200));
    });
    QByteArray buffer(512, '\x33');
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!rig.engine.Dump(buffer));
    QVERIFY(clock.elapsed() >= 500);
    // The filler 33 must survive in full: a first reading that breaks off leaves no partial data
    // in the caller's buffer.
    QCOMPARE(buffer, QByteArray(512, '\x33'));
    // The late piece is due 700 ms after the request, and Dump may return from 500 ms on. Waiting
    // another 300 ms lets it arrive now and not in the middle of the next dump.
    QTest::qWait(300);

    // The second reading pauses: the first one stays in the buffer. The
    // dump given up on puts the line out of step: it is resynchronised first.
    int requests = 0;
    rig.onFrame([&](const QByteArray &frame) {
        if (frame == zelnetFrame(QStringLiteral("V"))) {
            rig.mem.feedAt(5, zelnetFrame(QStringLiteral("AROM-K4410,V1.02R002")));
            return;
        }
        rig.mem.feedAt(5, reading.left(200));
        // Only the first dump request gets its second half. The version query returned above, so
        // it does not count as a request.
        if (requests++ == 0)
            rig.mem.feedAt(10, reading.mid(200));
    });
    QVERIFY(!rig.engine.Dump(buffer));
    QCOMPARE(buffer, reading);
}

void tst_Commands::dumpWaitReportsAndCancel()
{
    EngineRig rig;
    const QByteArray reading = pattern(64, 1);
    // Each reading comes 450 ms after its request, so the two take about 900 ms, room for some
    // seven reports at 128 ms; the check for five leaves slack for a slow machine.
    rig.onFrame([&](const QByteArray &) { rig.mem.feedAt(450, reading); });
    QList<qint32> reports;
    auto connection = connect(&rig.engine, &ucCOMM::OnDumpWait, this,
                              [&](qint32 elapsed) { reports << elapsed; });
    QByteArray buffer(64, '\0');
    QVERIFY(rig.engine.Dump(buffer));
    // About every 128 ms while the first reading is awaited, then on through
    // the second one, counting from the first request.
    QVERIFY2(reports.size() >= 5, qPrintable(QString::number(reports.size())));
    for (int i = 1; i < reports.size(); ++i)
        QVERIFY(reports[i] >= reports[i - 1]);
    // One reading ends near 450 ms, so a value above 600 can only come from a clock that runs on
    // through the second.
    QVERIFY(reports.last() > 600);
    disconnect(connection);

    // Cancel, set by a handler, ends a dump the reader never sends.
    rig.onFrame([](const QByteArray &) {});
    // Dump is still waiting further up the call stack when this handler sets Cancel, so the flag
    // has to be looked at during the wait and not just at the start.
    connect(&rig.engine, &ucCOMM::OnDumpWait, this, [&](qint32 elapsed) {
        if (elapsed > 300)
            rig.engine.Cancel = true;
    });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!rig.engine.Dump(buffer));
    QVERIFY(clock.elapsed() < 5000);
}

// The in-memory replies and qWait need an event loop but no windows, so a core application is
// enough.
QTEST_GUILESS_MAIN(tst_Commands)
#include "tst_commands.moc"
