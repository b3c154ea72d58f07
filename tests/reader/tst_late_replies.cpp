// SPDX-License-Identifier: Apache-2.0
// A reader that stalls answers a request and its retries together, late. The
// engine gets back in step before it trusts a reply again, so a register
// read either fails or is exact, a write never puts a value where it was not
// meant, late frames never reach OnChar or OnPacket, and after a request the
// reader never answered the next command succeeds. The stalls sit at the
// retry deadlines of one register command (500 ms; the resync query's
// 1050 ms; the last attempt's 1600 ms) and past them all.
#include <QtTest>

#include <memory>

#include "ModuleRig.h"
#include "reader/CardTypes.h"
#include "reader/RegisterCodecs.h"

namespace {

// Distinct values in most registers, so that a value taken or written one
// register off shows.
ReaderSettings configured(const QByteArray &szPrefix)
{
    ReaderSettings s;
    s.Prefix = szPrefix;
    s.Postfix = "post-fix";
    s.OnRemove = "off";
    s.Baudrate = 9600;
    s.Language = 3;
    s.TagFrequency = 2;
    for (int i = 0; i < 10; ++i)
        s.CardFilter[i] = {1, RegisterCodecs::filterMaximum(i) - 2};
    for (int i = 0; i < 16; ++i) {
        const int type = i % 5 + 1;
        const QString id = QStringLiteral("%1A2B3C4D5E6F").arg(i + 10);
        s.CardInfo[i] = {type, id.left(CardTypes::byCode(type)->IDDigits), "out" + QByteArray::number(i)};
    }
    return s;
}

enum class At { Start, Middle, End };
enum class Expect { Exact, FailsOrExact, Fails };

struct Rig : ModuleRig {
    QStringList unsolicited; // OnChar and OnPacket, as the window would echo them

    bool start()
    {
        if (!open())
            return false;
        QObject::connect(engine.get(), &ucCOMM::OnChar, engine.get(),
                         [this](quint8 b) { unsolicited << QStringLiteral("char %1").arg(b); });
        QObject::connect(engine.get(), &ucCOMM::OnPacket, engine.get(), [this](const QString &t, qint16 e) {
            unsolicited << QStringLiteral("packet '%1' %2").arg(t).arg(e);
        });
        ReaderSettings s = configured("before");
        // The first read of a module asks one register more than the
        // later ones: the rows count frames from the second on.
        ReaderSettings first;
        return brix.SetBrixInfo(s, false) && brix.GetBrixInfo(first, false);
    }

    /// Frames a read or write sends when nothing goes wrong.
    int framesOf(const std::function<bool()> &operation)
    {
        const int before = framesOut;
        return operation() ? framesOut - before : -1;
    }

    /// The stall or loss at command k of the next operation.
    bool arm(const QString &fault) { return sim.setFault(fault, true); }

    /// Lets every late answer arrive, then switches the faults off.
    void settle(int stallMs)
    {
        QTest::qWait(qMax(0, stallMs) + 300);
        sim.setFault(QStringLiteral("stall=1:0"), false);
        sim.setFault(QStringLiteral("lose=1"), false);
    }
};

int commandAt(At at, int frames)
{
    switch (at) {
    case At::Start: return 1;
    case At::Middle: return frames / 2;
    case At::End: return frames;
    }
    return 1;
}

} // namespace

class tst_LateReplies : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stalledReadFailsOrIsExact_data();
    void stalledReadFailsOrIsExact();
    void stalledWriteWritesOnlyWhatItMeant_data();
    void stalledWriteWritesOnlyWhatItMeant();
    void lostRequestCostsOneTransaction();

private:
    void addStallRows(bool bEveryDeadline);
};

void tst_LateReplies::addStallRows(bool bEveryDeadline)
{
    QTest::addColumn<At>("at");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<Expect>("expect");
    // Where a row sits on a deadline, scheduling may put it either side.
    if (bEveryDeadline)
        QTest::newRow("start, before the first deadline") << At::Start << 300 << Expect::Exact;
    QTest::newRow("start, after it (the version query has no retry)") << At::Start << 700 << Expect::FailsOrExact;
    QTest::newRow("middle, before the first deadline") << At::Middle << 300 << Expect::Exact;
    QTest::newRow("middle, just after the first deadline") << At::Middle << 600 << Expect::Exact;
    if (bEveryDeadline) {
        QTest::newRow("middle, just before the resync's deadline") << At::Middle << 1000 << Expect::Exact;
        QTest::newRow("middle, just before the last deadline") << At::Middle << 1550 << Expect::FailsOrExact;
        QTest::newRow("middle, just after the last deadline") << At::Middle << 1700 << Expect::FailsOrExact;
    }
    QTest::newRow("middle, just after the resync's deadline") << At::Middle << 1150 << Expect::Exact;
    QTest::newRow("middle, past the retry budget") << At::Middle << 2600 << Expect::Fails;
    QTest::newRow("end, just after the first deadline") << At::End << 600 << Expect::Exact;
    QTest::newRow("end, past the retry budget") << At::End << 2600 << Expect::Fails;
}

void tst_LateReplies::stalledReadFailsOrIsExact_data() { addStallRows(true); }

void tst_LateReplies::stalledReadFailsOrIsExact()
{
    QFETCH(At, at);
    QFETCH(int, stallMs);
    QFETCH(Expect, expect);
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    ReaderSettings undisturbed;
    const int frames = rig.framesOf([&] { return rig.brix.GetBrixInfo(undisturbed, false); });
    QVERIFY(frames > 100);

    QVERIFY(rig.arm(QStringLiteral("stall=%1:%2").arg(commandAt(at, frames)).arg(stallMs)));
    rig.unsolicited.clear();
    rig.lines.clear();
    ReaderSettings disturbed;
    const bool ok = rig.brix.GetBrixInfo(disturbed, false);
    if (ok)
        QVERIFY2(disturbed == undisturbed, qPrintable(rig.lines.join('\n')));
    if (expect == Expect::Exact)
        QVERIFY2(ok, qPrintable(rig.lines.join('\n')));
    if (expect == Expect::Fails)
        QVERIFY2(!ok, qPrintable(rig.lines.join('\n')));

    // The late answers come and go unseen; the next read is exact.
    rig.settle(stallMs);
    ReaderSettings after;
    QVERIFY2(rig.brix.GetBrixInfo(after, false), qPrintable(rig.lines.join('\n')));
    QVERIFY(after == undisturbed);
    QCOMPARE(rig.unsolicited, QStringList());
}

void tst_LateReplies::stalledWriteWritesOnlyWhatItMeant_data() { addStallRows(false); }

void tst_LateReplies::stalledWriteWritesOnlyWhatItMeant()
{
    QFETCH(At, at);
    QFETCH(int, stallMs);
    QFETCH(Expect, expect);
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    const QByteArray before = rig.sim.registers();
    ReaderSettings wanted = configured("after");
    wanted.Language = 1;
    wanted.CardInfo[15].Output = "changed";
    ReaderSettings copy = wanted;
    const int frames = rig.framesOf([&] { return rig.brix.SetBrixInfo(copy, false); });
    QVERIFY(frames > 100);
    const QByteArray intended = rig.sim.registers();
    QVERIFY(rig.sim.commandOk(QStringLiteral("load ") + QString::fromLatin1(before.toHex())));

    QVERIFY(rig.arm(QStringLiteral("stall=%1:%2").arg(commandAt(at, frames)).arg(stallMs)));
    rig.unsolicited.clear();
    rig.lines.clear();
    copy = wanted;
    const bool ok = rig.brix.SetBrixInfo(copy, false);
    rig.settle(stallMs);
    // Every register holds what it held or what the write meant, never a
    // value shifted in from another.
    const QByteArray held = rig.sim.registers();
    QCOMPARE(held.size(), before.size());
    for (int r = 0; r < held.size(); ++r) {
        QVERIFY2(held[r] == before[r] || held[r] == intended[r],
                 qPrintable(QStringLiteral("register %1 holds %2").arg(r).arg(quint8(held[r]), 2, 16)));
    }
    if (ok)
        QCOMPARE(held, intended);
    if (expect == Expect::Exact)
        QVERIFY2(ok, qPrintable(rig.lines.join('\n')));
    if (expect == Expect::Fails)
        QVERIFY2(!ok, qPrintable(rig.lines.join('\n')));
    QCOMPARE(rig.unsolicited, QStringList());
}

void tst_LateReplies::lostRequestCostsOneTransaction()
{
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    ReaderSettings undisturbed;
    const int frames = rig.framesOf([&] { return rig.brix.GetBrixInfo(undisturbed, false); });
    QVERIFY(frames > 100);

    // A register request in the middle, and the very last one, never answered.
    for (const int k : {frames / 2, frames}) {
        QVERIFY(rig.arm(QStringLiteral("lose=%1").arg(k)));
        ReaderSettings s;
        const int lost = rig.framesOf([&] { return rig.brix.GetBrixInfo(s, false); });
        rig.settle(0);
        QVERIFY2(lost > 0, qPrintable(rig.lines.join('\n')));
        QVERIFY(s == undisturbed);
        // The lost attempt's retry, and the resync query before it.
        QCOMPARE(lost, frames + 2);
    }
    // The next command goes straight through.
    quint8 value = 0;
    QVERIFY(rig.engine->GetRegister(RegisterCodecs::RegLanguage, value));
    QCOMPARE(value, quint8(3));
    QCOMPARE(rig.unsolicited, QStringList());
}

QTEST_GUILESS_MAIN(tst_LateReplies)
#include "tst_late_replies.moc"
