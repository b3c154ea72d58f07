// SPDX-License-Identifier: Apache-2.0
// The parameter table: each descriptor is where its id says, holds what
// every part of the system needs of it, and comparing records walks every field.
#include <QtTest>

#include "reader/ParameterDescriptors.h"
#include "reader/ReaderSettings.h"

namespace {

/// A record that differs from the factory one in the parameter of d only.
ReaderSettings changedIn(const ParameterDescriptor &d)
{
    ReaderSettings s;
    switch (d.Kind) {
    case ParameterKind::Number:
        s.*d.Number += 1;
        break;
    case ParameterKind::FlagWord:
    case ParameterKind::FlagDigit:
        s.*d.Flag = !(s.*d.Flag);
        break;
    case ParameterKind::Text:
        s.*d.Text = "x";
        break;
    case ParameterKind::Filters:
        s.CardFilter[9].Length = 1;
        break;
    case ParameterKind::Convert:
        s.CardInfo[15] = {1, QStringLiteral("04A3B2C1"), "OPEN"};
        break;
    }
    return s;
}

} // namespace

class tst_Parameters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tableIsIndexedById()
    {
        const auto &table = ParameterDescriptors::all();
        for (size_t i = 0; i < table.size(); ++i)
            QCOMPARE(size_t(table[i].Id), i);
    }

    // One row per parameter: what the bulk operations, the settings file
    // and the window need of it is there, and the orders hold it once.
    void everyParameterIsComplete_data()
    {
        QTest::addColumn<int>("id");
        for (const ParameterDescriptor &d : ParameterDescriptors::all())
            QTest::newRow(d.Name) << int(d.Id);
    }
    void everyParameterIsComplete()
    {
        QFETCH(int, id);
        const ParameterDescriptor &d = ParameterDescriptors::of(ParameterId(id));
        QVERIFY(d.FileKey && *d.FileKey);
        QCOMPARE(ParameterDescriptors::byFileKey(QString::fromLatin1(d.FileKey)), &d);
        QCOMPARE(ParameterDescriptors::FileLineOrder().count(d.Id), 1);
        QCOMPARE(ParameterDescriptors::StepOrder().count(d.Id), 1);
        QVERIFY(d.Step.Caption && d.Step.Read && d.Step.Write);
        QVERIFY(!d.Registers.isEmpty());
        for (const RegisterSpan &span : d.Registers)
            QVERIFY(span.First >= 0 && span.Count > 0 && span.First + span.Count <= 512);
        // The progress of a comparing write counts each entry's share.
        QCOMPARE(ParameterDescriptors::RegisterTotal(d) % ParameterDescriptors::Entries(d), 0);
        switch (d.Kind) {
        case ParameterKind::Number:
            QVERIFY(d.Number && d.Min <= d.Max && d.NotFound);
            for (const OfferedValue &v : d.Offered)
                QVERIFY(v.Value >= d.Min && v.Value <= d.Max && v.Label && *v.Label);
            break;
        case ParameterKind::FlagWord:
        case ParameterKind::FlagDigit:
            QVERIFY(d.Flag);
            break;
        case ParameterKind::Text:
            QVERIFY(d.Text && d.HexKey && d.Bytes > 0);
            break;
        case ParameterKind::Filters:
            QVERIFY(d.HexKey);
            break;
        case ParameterKind::Convert:
            break;
        }
    }

    // No two parameters claim the same register.
    void registersBelongToOneParameter()
    {
        QHash<qint32, const char *> owner;
        for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
            for (const RegisterSpan &span : d.Registers) {
                for (qint32 r = span.First; r < span.First + span.Count; ++r) {
                    QVERIFY2(!owner.contains(r),
                             qPrintable(QStringLiteral("%1: %2 and %3").arg(r).arg(owner.value(r), d.Name)));
                    owner.insert(r, d.Name);
                }
            }
        }
    }

    void recordsDifferInEachParameter()
    {
        const ReaderSettings factory;
        for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
            const ReaderSettings changed = changedIn(d);
            QVERIFY2(changed != factory, d.Name);
            for (const ParameterDescriptor &other : ParameterDescriptors::all())
                QCOMPARE(ParameterDescriptors::Same(other, changed, factory), other.Id != d.Id);
        }
    }

    void cardIdsCompareAsStored()
    {
        const ConvertEntry padded{1, QStringLiteral("04A3B2C1      "), "OPEN"};
        const ConvertEntry trimmed{1, QStringLiteral("04A3B2C1"), "OPEN"};
        QCOMPARE(padded, trimmed);
        QVERIFY(padded != (ConvertEntry{1, QStringLiteral("04A3B2C2"), "OPEN"}));
    }
};

QTEST_GUILESS_MAIN(tst_Parameters)
#include "tst_parameters.moc"
