// SPDX-License-Identifier: Apache-2.0
// The bulk operations against the simulated reader when they are stopped or
// disturbed: Cancel ends them within one register command and leaves the
// next run as good as an undisturbed one; a reply that comes late never
// shifts the values read; progress counts the registers done; the EEPROM test stops
// on its own flag.
#include <QtTest>

#include <algorithm>
#include <memory>

#include "ModuleRig.h"
#include "reader/RegisterCodecs.h"

namespace {

// A configuration with distinct values in most registers, so that a value
// taken for the wrong register shows.
ReaderSettings configured()
{
    ReaderSettings s;
    s.Prefix = "pre";
    s.Postfix = "post-fix";
    s.OnRemove = "off\r\n";
    s.Baudrate = 9600;
    s.Language = 3;
    s.TagFrequency = 2;
    s.Delimiter = 1;
    s.CardNumericSys = 1;
    s.CardNumericSeq = 1;
    for (int i = 0; i < 10; ++i)
        s.CardFilter[i] = {1, RegisterCodecs::filterMaximum(i) - 2};
    for (int i = 0; i < 16; ++i)
        s.CardInfo[i] = {i % 5 + 1, QStringLiteral("%1A2B3C").arg(i + 10), "out" + QByteArray::number(i)};
    return s;
}

enum class Operation { RegisterRead, QuickRead, Write };

struct Rig : ModuleRig {
    bool start()
    {
        if (!open())
            return false;
        ReaderSettings s = configured();
        engine->CommandInterval = 0; // the set-up need not be paced
        const bool ok = brix.SetBrixInfo(s, false);
        engine->CommandInterval = 8;
        return ok;
    }

    bool read(ReaderSettings &s, bool bQuick)
    {
        lines.clear();
        return brix.GetBrixInfo(s, bQuick);
    }
};

} // namespace

class tst_BulkCancel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cancelStopsWithinOneCommand_data();
    void cancelStopsWithinOneCommand();
    void lateRegisterReplyNeverShiftsValues_data();
    void lateRegisterReplyNeverShiftsValues();
    void progressCountsTheWork();
    void eepromTestStopsOnItsOwnFlag();
};

void tst_BulkCancel::cancelStopsWithinOneCommand_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::newRow("register-by-register read") << Operation::RegisterRead;
    QTest::newRow("quick read") << Operation::QuickRead;
    QTest::newRow("write") << Operation::Write;
}

void tst_BulkCancel::cancelStopsWithinOneCommand()
{
    QFETCH(Operation, operation);
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    ReaderSettings before;
    QVERIFY(rig.read(before, false));

    // Cancel lands in the middle: at the 30th frame, or as the dump streams.
    int framesAtCancel = -1;
    const auto cancel = [&] {
        if (framesAtCancel < 0) {
            rig.engine->Cancel = true;
            framesAtCancel = rig.framesOut;
        }
    };
    const int framesBefore = rig.framesOut;
    auto connection = operation == Operation::QuickRead
        ? connect(rig.engine.get(), &ucCOMM::OnDumpProgress, this, cancel)
        : connect(rig.engine.get(), &ucCOMM::OnMonitorData, this, [&](bool bIn) {
              if (!bIn && rig.framesOut - framesBefore == 30)
                  cancel();
          });
    ReaderSettings changed = configured();
    changed.Prefix = "changed";
    changed.CardInfo[15].Output = "changed too";
    ReaderSettings cancelled;
    const bool ok = operation == Operation::Write ? rig.brix.SetBrixInfo(changed, false)
                                                  : rig.read(cancelled, operation == Operation::QuickRead);
    disconnect(connection);
    QVERIFY(!ok);
    QVERIFY(framesAtCancel >= 0);
    QVERIFY2(rig.framesOut - framesAtCancel <= 1,
             qPrintable(QStringLiteral("%1 frames after Cancel").arg(rig.framesOut - framesAtCancel)));
    QVERIFY2(!rig.lines.filter(QStringLiteral(" NG")).isEmpty(), qPrintable(rig.lines.join('\n')));
    QVERIFY(rig.engine->Cancel); // it stays set for the whole operation

    // The next operation, started afresh, is as good as an undisturbed one.
    rig.engine->Cancel = false;
    if (operation == Operation::Write) {
        QVERIFY(rig.brix.SetBrixInfo(changed, false));
        ReaderSettings after;
        QVERIFY(rig.read(after, false));
        QCOMPARE(after.Prefix, changed.Prefix);
        QCOMPARE(after.CardInfo[15].Output, changed.CardInfo[15].Output);
        QCOMPARE(after.Postfix, before.Postfix);
    } else {
        ReaderSettings after;
        QVERIFY2(rig.read(after, operation == Operation::QuickRead), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY(after == before);
    }
}

void tst_BulkCancel::lateRegisterReplyNeverShiftsValues_data()
{
    QTest::addColumn<int>("lateMs");
    QTest::newRow("550 ms: after the time-out") << 550;
    QTest::newRow("1100 ms: after the retry") << 1100;
}

void tst_BulkCancel::lateRegisterReplyNeverShiftsValues()
{
    QFETCH(int, lateMs);
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    ReaderSettings undisturbed;
    QVERIFY(rig.read(undisturbed, false));

    // The reader answers the 40th command of the read late, the rest at once.
    const int framesBefore = rig.framesOut;
    const QString fault = QStringLiteral("delay=%1").arg(lateMs);
    connect(rig.engine.get(), &ucCOMM::OnMonitorData, this, [&](bool bIn) {
        if (bIn)
            return;
        const int n = rig.framesOut - framesBefore;
        if (n == 40)
            QVERIFY(rig.sim.setFault(fault, true)); // before the frame goes out
        else if (n == 41)
            QVERIFY(rig.sim.setFault(fault, false));
    });
    ReaderSettings disturbed;
    const bool ok = rig.read(disturbed, false);
    QVERIFY2(rig.framesOut - framesBefore > 41, "the late reply did not happen inside the read");
    if (ok)
        QVERIFY(disturbed == undisturbed);
    if (lateMs < 1000) // waited out before the retry: the read succeeds
        QVERIFY2(ok, qPrintable(rig.lines.join('\n')));
}

void tst_BulkCancel::progressCountsTheWork()
{
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    struct Report { qint32 done, total; modBrix7::Phase phase; bool inTable; };
    QList<Report> reports;
    connect(&rig.brix, &modBrix7::OnProgress, this, [&](qint32 done, qint32 total, modBrix7::Phase phase) {
        const bool inTable = !rig.lines.isEmpty() && rig.lines.last().contains(QStringLiteral("CardInfo..."));
        reports.append({done, total, phase, inTable});
    });
    // Never back, at most maxStep at a time within the last report's phase,
    // and the last report at the total.
    const auto even = [&](qint32 maxStep) {
        for (int i = 1; i < reports.size(); ++i) {
            const qint32 step = reports[i].done - reports[i - 1].done;
            const bool bLastPhase = reports[i].phase == reports.last().phase;
            if (bLastPhase && reports[i].phase == reports[i - 1].phase && (step < 0 || step > maxStep))
                return QStringLiteral("report %1: %2 after %3").arg(i).arg(reports[i].done).arg(reports[i - 1].done);
        }
        if (reports.last().done != reports.last().total)
            return QStringLiteral("ended at %1 of %2").arg(reports.last().done).arg(reports.last().total);
        return QString();
    };
    constexpr qint32 kTable = 16 * 24;
    constexpr qint32 kField = 16; // the largest field: a string

    ReaderSettings s;
    QVERIFY(rig.read(s, false));
    QCOMPARE(reports.first().done, 0);
    const qint32 total = reports.first().total;
    QCOMPARE(total, 2 + 3 * 16 + 13 + 21 + kTable); // identity, strings, bytes, filters, table
    QVERIFY2(even(kField).isEmpty(), qPrintable(even(kField)));
    // The convert table is most of the work, and so most of the bar.
    const auto table = std::find_if(reports.begin(), reports.end(), [](const Report &r) { return r.inTable; });
    QVERIFY(table != reports.end());
    QVERIFY2(table->done <= total - kTable + 24, qPrintable(QString::number(table->done))); // entry 0 read

    // A quick read: the dump's two readings, byte by byte, then the identity.
    reports.clear();
    QVERIFY(rig.read(s, true));
    QCOMPARE(reports.first().total, 2 * 512 + 2);
    QVERIFY(std::any_of(reports.begin(), reports.end(),
                        [](const Report &r) { return r.done > 0 && r.done < 2 * 512; })); // the dump's bytes
    QVERIFY2(even(2 * 512).isEmpty(), qPrintable(even(2 * 512)));

    // A quick write of one change: the comparison read, then only its registers.
    reports.clear();
    ReaderSettings changed = s;
    changed.Prefix = "one";
    QVERIFY(rig.brix.SetBrixInfo(changed, true));
    QCOMPARE(reports.first().phase, modBrix7::Phase::CompareRead);
    QCOMPARE(reports.last().phase, modBrix7::Phase::Write);
    QCOMPARE(reports.last().total, kField + 1); // the prefix, and the leading-zeros switch always
    QVERIFY2(even(kField).isEmpty(), qPrintable(even(kField)));
}

void tst_BulkCancel::eepromTestStopsOnItsOwnFlag()
{
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    QVERIFY(rig.sim.clearWrites());
    rig.lines.clear();
    QList<qint32> blocks;
    connect(&rig.brix, &modBrix7::OnEepromProgress, this, [&](quint8, qint32 block, qint32 total) {
        QCOMPARE(total, 32);
        blocks << block;
        if (block == 1)
            rig.brix.StopEepromTest(); // the test's Cancel button
    });
    QCOMPARE(rig.brix.EepromTest(), modBrix7::EepromResult::Cancelled);
    QCOMPARE(blocks, (QList<qint32>{0, 1}));
    QCOMPARE(rig.lines, (QStringList{"Begin Test EEPROM...", "Write 0xA5 to EEPROM 0~15 byte OK",
                                     "Cancel", "Test EEPROM NG"}));
    // The block in progress was written whole; the engine was never cancelled.
    QCOMPARE(rig.sim.writes().size(), 32);
    QVERIFY(!rig.engine->Cancel);

    // Closing the window sets the engine's Cancel as well: the test stops too.
    rig.lines.clear();
    connect(&rig.brix, &modBrix7::OnEepromProgress, this, [&] { rig.engine->Cancel = true; });
    QCOMPARE(rig.brix.EepromTest(), modBrix7::EepromResult::Cancelled);
    QCOMPARE(rig.lines.mid(rig.lines.size() - 2), (QStringList{"Cancel", "Test EEPROM NG"}));
}

QTEST_GUILESS_MAIN(tst_BulkCancel)
#include "tst_bulk_cancel.moc"
