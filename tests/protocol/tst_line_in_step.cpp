// SPDX-License-Identifier: Apache-2.0
// Which reply answers which request when an earlier run's reply comes late:
// replies are checked by their content, a port just opened is proven in step
// before a command whose reply looks like any other, a dump reading is
// exactly its length, and a register reply waits until an earlier run's
// late reply can no longer come.
#include <QElapsedTimer>
#include <QtTest>

#include "EngineRig.h"

namespace {

const QByteArray kVersion = zelnetFrame(EngineRig::kVersionReply);
const QByteArray kPoll = zelnetFrame(EngineRig::kPollReply); // 21 bytes, as on the wire
const QByteArray kRegister3F = zelnetFrame(QStringLiteral("A3F"), true);
const QByteArray kRegister12 = zelnetFrame(QStringLiteral("A12"), true);

/// Every OnChar and OnPacket: what reaches the message view.
struct SeenLog : QObject
{
    QStringList lines;
    explicit SeenLog(ucCOMM &engine)
    {
        connect(&engine, &ucCOMM::OnChar, this, [this](quint8 b) { lines << QStringLiteral("char %1").arg(b); });
        connect(&engine, &ucCOMM::OnPacket, this,
                [this](const QString &text, qint16 end) { lines << QStringLiteral("packet '%1' %2").arg(text).arg(end); });
    }
};

QByteArray registers(int seed)
{
    QByteArray bytes(512, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 13 + seed) & 0xFF);
    return bytes;
}

QString textOf(const QByteArray &frame) { return textenc::fromBytes(frame.mid(1, frame.size() - 2)); }

} // namespace

class tst_LineInStep : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replyIsCheckedByItsContent_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("rxChkSum");
        QTest::addColumn<QByteArray>("late");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("result");
        QTest::newRow("poll, after a late version reply") << "D" << false << kVersion << kPoll << EngineRig::kPollReply;
        QTest::newRow("version, after a late poll reply") << "V" << false << kPoll << kVersion << EngineRig::kVersionReply;
        QTest::newRow("version, after a late register reply") << "V" << false << kRegister3F << kVersion
                                                               << EngineRig::kVersionReply;
        QTest::newRow("register, after both identity replies") << "B10" << true << kVersion + kPoll << kRegister12 << "A12";
        QTest::newRow("write, after a late poll reply") << "C10,3F" << false << kPoll << zelnetFrame("A") << "A";
        QTest::newRow("poll, a register reply is not its reply") << "D" << false << kRegister3F << kPoll
                                                                 << EngineRig::kPollReply;
        QTest::newRow("poll, a refusal is its reply") << "D" << false << QByteArray() << zelnetFrame("N01") << "N01";
    }
    void replyIsCheckedByItsContent()
    {
        QFETCH(QString, command);
        QFETCH(bool, rxChkSum);
        QFETCH(QByteArray, late);
        QFETCH(QByteArray, reply);
        QFETCH(QString, result);
        // Once in one block with the reply, once 300 ms ahead of it: the
        // wait goes on past a frame that does not fit.
        for (const int gapMs : {0, 300}) {
            EngineRig rig;
            SeenLog seen(rig.engine);
            rig.onFrame([&](const QByteArray &) {
                if (gapMs == 0) {
                    rig.mem.feedAt(1, late + reply);
                } else {
                    if (!late.isEmpty())
                        rig.mem.feedAt(1, late);
                    rig.mem.feedAt(gapMs, reply);
                }
            });
            QCOMPARE(rig.engine.SendZelnetCMD(command, command.startsWith(QLatin1Char('C')), rxChkSum, -1), result);
            QVERIFY(!rig.engine.IsTimeout());
            QCOMPARE(seen.lines, QStringList()); // the late frame never reaches the message view
            QCOMPARE(rig.mem.writes().size(), 1); // and costs no traffic
        }
    }

    void freshPortIsProvenFirst_data()
    {
        QTest::addColumn<bool>("pollFirst");
        QTest::newRow("a register read first: a version query before it") << false;
        QTest::newRow("a poll first: it is its own proof") << true;
    }
    void freshPortIsProvenFirst()
    {
        QFETCH(bool, pollFirst);
        EngineRig rig(true, false);
        SeenLog seen(rig.engine);
        QStringList sent;
        rig.onFrame([&](const QByteArray &frame) {
            sent << textOf(frame);
            const QString text = sent.last();
            rig.mem.feedAt(1, text == "V" ? kVersion : text == "D" ? kPoll : kRegister12);
        });
        QVERIFY(!rig.engine.InStep());
        // An earlier run's late reply lands before the first command.
        rig.mem.feed(kRegister3F);
        QCOMPARE(seen.lines, QStringList());
        if (pollFirst) {
            QCOMPARE(rig.engine.Polling(0, true), QStringLiteral("Brix7,Dual Reader"));
            QCOMPARE(sent, QStringList{"D"});
        }
        quint8 value = 0;
        QVERIFY(rig.engine.GetRegister(16, value));
        QCOMPARE(value, quint8(0x12));
        QCOMPARE(sent, pollFirst ? QStringList({"D", "B10"}) : QStringList({"V", "B10"}));
        QVERIFY(rig.engine.InStep());
        QCOMPARE(seen.lines, QStringList());
    }

    void dumpReadingIsExactlyItsLength_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("laterBlock"); // 3 ms after the second reading
        QTest::addColumn<bool>("trusted");
        const QByteArray regs = registers(1);
        QTest::newRow("exact readings") << regs << regs << QByteArray() << true;
        // An earlier run's poll reply in front: every later reading would
        // start with the previous one's last 21 bytes, and two would agree.
        QTest::newRow("a late poll reply in front of the first") << kPoll + regs << regs << QByteArray() << false;
        QTest::newRow("a late reply in front of the second") << regs << kRegister3F + regs << QByteArray() << false;
        QTest::newRow("a byte beyond the second, in a later block") << regs << regs << QByteArray("\x02") << false;
    }
    void dumpReadingIsExactlyItsLength()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, laterBlock);
        QFETCH(bool, trusted);
        EngineRig rig;
        const QByteArray regs = registers(1);
        QStringList sent;
        int dumps = 0;
        rig.onFrame([&](const QByteArray &frame) {
            sent << textOf(frame);
            if (sent.last() == "V") {
                rig.mem.feedAt(1, kVersion);
                return;
            }
            ++dumps;
            if (dumps == 1)
                rig.mem.feedAt(1, first);
            else if (dumps == 2) {
                rig.mem.feedAt(1, second);
                if (!laterBlock.isEmpty())
                    rig.mem.feedAt(4, laterBlock);
            } else {
                rig.mem.feedAt(1, regs);
            }
        });
        connect(&rig.engine, &ucCOMM::OnDumpDifference, this, [](qint32, bool &bAllow) { bAllow = false; });
        QByteArray buffer(512, '\0');
        QCOMPARE(rig.engine.Dump(buffer), trusted);
        if (trusted) {
            QCOMPARE(buffer, regs);
            QCOMPARE(sent, QStringList({"Y", "Y"}));
            return;
        }
        // The next dump first lets the rest pass and gets back in step.
        sent.clear();
        QVERIFY(rig.engine.Dump(buffer));
        QCOMPARE(buffer, regs);
        QCOMPARE(sent, QStringList({"V", "Y", "Y"}));
    }

    void lateReplyOfAnEarlierRunIsWaitedOut_data()
    {
        QTest::addColumn<int>("noted"); // 0 nothing, 1 an identity reply, 2 a register reply
        QTest::newRow("an earlier run gave up on a register reply") << 2;
        QTest::newRow("on an identity reply only: no wait") << 1;
        QTest::newRow("nothing noted: no wait") << 0;
    }
    void lateReplyOfAnEarlierRunIsWaitedOut()
    {
        QFETCH(int, noted);
        EngineRig rig(true, false);
        rig.engine.setPortOpen(false);
        if (noted)
            ScanStore::NoteGaveUp(QStringLiteral("MEM1"), noted == 2);
        rig.engine.setPortOpen(true);
        // A reader that answers the poll at once, and an earlier run's
        // register read 300 ms later, while this run reads registers.
        QStringList sent;
        rig.onFrame([&](const QByteArray &frame) {
            sent << textOf(frame);
            if (sent.last() == "D") {
                rig.mem.feedAt(1, kPoll);
                if (noted == 2)
                    rig.mem.feedAt(300, kRegister3F);
            } else {
                rig.mem.feedAt(1, kRegister12);
            }
        });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.engine.Polling(0, true), QStringLiteral("Brix7,Dual Reader"));
        quint8 value = 0;
        QVERIFY(rig.engine.GetRegister(16, value));
        QCOMPARE(value, quint8(0x12));
        QCOMPARE(sent, QStringList({"D", "B10"}));
        if (noted == 2) {
            QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(ScanStore::GaveUpAt(QStringLiteral("MEM1")), 0); // spent
        } else {
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        }
    }

    void gaveUpIsNotedForTheNextRun()
    {
        EngineRig rig;
        ScanStore::ForgetGaveUp(QStringLiteral("MEM1"));
        rig.answer({QByteArray()}); // silence: the register read times out
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(rig.engine.SendZelnetCMD(QStringLiteral("B10"), false, true, -1).isEmpty());
        bool bRegister = false;
        QVERIFY(ScanStore::GaveUpAt(QStringLiteral("MEM1"), &bRegister) >= before);
        QVERIFY(bRegister);
    }
};

QTEST_GUILESS_MAIN(tst_LineInStep)
#include "tst_line_in_step.moc"
