// SPDX-License-Identifier: Apache-2.0
// The parameter table: each descriptor is where its id says, each order
// holds every parameter once, and comparing records walks every field.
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

    void ordersHoldEveryParameterOnce_data()
    {
        QTest::addColumn<QList<ParameterId>>("order");
        QTest::newRow("steps") << ParameterDescriptors::StepOrder();
        QTest::newRow("file lines") << ParameterDescriptors::FileLineOrder();
    }
    void ordersHoldEveryParameterOnce()
    {
        QFETCH(QList<ParameterId>, order);
        QCOMPARE(order.size(), qsizetype(ParameterDescriptors::all().size()));
        for (const ParameterDescriptor &d : ParameterDescriptors::all())
            QVERIFY2(order.count(d.Id) == 1, d.Name);
    }

    void everyKindHasItsField()
    {
        for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
            QVERIFY2(d.FileKey && *d.FileKey, d.Name);
            switch (d.Kind) {
            case ParameterKind::Number:
                QVERIFY2(d.Number && d.Min <= d.Max && d.NotFound, d.Name);
                for (const qint32 v : d.Offered)
                    QVERIFY2(v >= d.Min && v <= d.Max, d.Name);
                break;
            case ParameterKind::FlagWord:
            case ParameterKind::FlagDigit:
                QVERIFY2(d.Flag, d.Name);
                break;
            case ParameterKind::Text:
                QVERIFY2(d.Text && d.HexKey, d.Name);
                break;
            case ParameterKind::Filters:
                QVERIFY2(d.HexKey, d.Name);
                break;
            case ParameterKind::Convert:
                break;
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
