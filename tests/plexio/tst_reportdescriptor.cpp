// SPDX-License-Identifier: Apache-2.0
// Which reports a HID report descriptor declares, the check that decides
// whether a hidraw interface carries the two channels.
#include <QtTest>

#include "ReportDescriptor.h"

using plexio::ReportDescriptor;

class tst_ReportDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void declaredReports_data();
    void declaredReports();
    void channelReportLengths_data();
    void channelReportLengths();
};

namespace {

// Reports 1 and 2 with inCount and outCount bytes after the ID; report 2's
// output item may be a feature item instead.
QByteArray channels(int inCount, int outCount, bool controlAsFeature = false)
{
    const auto hex = [](int n) { return QByteArray::number(n, 16).rightJustified(2, '0'); };
    return QByteArray::fromHex("0600ff0901a101" "85017508"
                               "95" + hex(inCount) + "09018102" "95" + hex(outCount) + "09019102"
                               "8502" "95" + hex(inCount) + "09028102" "95" + hex(outCount) + "0902"
                               + (controlAsFeature ? "b102" : "9102") + "c0");
}

} // namespace

void tst_ReportDescriptor::channelReportLengths_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("inLength");  ///< on the wire, ID included
    QTest::addColumn<int>("outLength");
    QTest::addColumn<QString>("problem"); ///< part of the reason, empty when it carries the channels

    QTest::newRow("64-byte reports") << channels(63, 63) << 64 << 64 << QString();
    QTest::newRow("32-byte reports") << channels(31, 31) << 32 << 32 << QString();
    QTest::newRow("8-byte reports") << channels(7, 7) << 8 << 8 << QString();
    QTest::newRow("input and output of their own lengths") << channels(63, 7) << 64 << 8 << QString();
    QTest::newRow("report 2 of the wrong kind")
        << channels(63, 63, true) << 64 << 64 << QStringLiteral("declares report 2 as a feature report");
    QTest::newRow("too small for a length byte and data")
        << channels(1, 63) << 2 << 64 << QStringLiteral("input report 1 (the data channel) holds 1 byte,");
    // Report Size 4 x Count 3: 12 bits.
    QTest::newRow("not whole bytes")
        << QByteArray(channels(63, 63)).replace(QByteArray::fromHex("7508953f09018102"),
                                                QByteArray::fromHex("7504950309018102" "7508953f"))
        << 3 << 64 << QStringLiteral("12 bits long");
}

void tst_ReportDescriptor::channelReportLengths()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(int, inLength);
    QFETCH(int, outLength);
    QFETCH(QString, problem);
    const auto parsed =
        ReportDescriptor::parse(reinterpret_cast<const std::uint8_t *>(descriptor.constData()), descriptor.size());
    const QString reason = QString::fromStdString(parsed.channelProblem());
    if (problem.isEmpty()) {
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        QCOMPARE(int(parsed.layout().inData), inLength);
        QCOMPARE(int(parsed.layout().inControl), inLength);
        QCOMPARE(int(parsed.layout().outData), outLength);
        QCOMPARE(int(parsed.layout().outControl), outLength);
    } else {
        QVERIFY2(reason.contains(problem), qPrintable(reason));
        QVERIFY(!parsed.carriesChannels());
    }
}

void tst_ReportDescriptor::declaredReports_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QList<int>>("inputs");
    QTest::addColumn<QList<int>>("outputs");
    QTest::addColumn<bool>("channels");

    const QByteArray module = QByteArray::fromHex("0600ff0901a101"
                                                  "85017508953f0901810209019102"
                                                  "8502953f0902810209029102c0");
    QTest::newRow("interface module") << module << QList<int>{1, 2} << QList<int>{1, 2} << true;
    QTest::newRow("a long item is skipped") << QByteArray::fromHex("fe02aa0102") + module << QList<int>{1, 2}
                                            << QList<int>{1, 2} << true;
    QTest::newRow("another report beside the two")
        << QByteArray(module).insert(module.size() - 1, QByteArray::fromHex("8503953f0903b102" "8103"))
        << QList<int>{1, 2, 3} << QList<int>{1, 2} << true;
    QTest::newRow("boot keyboard, no IDs")
        << QByteArray::fromHex("05010906a101050719e029e7150025017501950881029501750881019505750105081901"
                               "2905910295017503910195067508150025650507190029658100c0")
        << QList<int>{0} << QList<int>{0} << false;
    QTest::newRow("vendor reports without IDs") << QByteArray::fromHex("0600ff0901a101750895400901810209019102c0")
                                                << QList<int>{0} << QList<int>{0} << false;
    QTest::newRow("inputs 1 and 2 only") << QByteArray::fromHex("0600ff0901a1018501810285028102c0")
                                         << QList<int>{1, 2} << QList<int>{} << false;
    // Push saves the report ID and Pop brings it back.
    QTest::newRow("push and pop") << QByteArray::fromHex("8505a4850281029102b48102") << QList<int>{2, 5}
                                  << QList<int>{2} << false;
    QTest::newRow("cut short inside an item") << module + QByteArray::fromHex("9601") // two data bytes announced
                                              << QList<int>{1, 2} << QList<int>{1, 2} << false;
    QTest::newRow("a long item cut short") << module + QByteArray::fromHex("fe05aa01")
                                           << QList<int>{1, 2} << QList<int>{1, 2} << false;
    // A report carries its ID in one byte, and 0 is no ID: 0x0101 would
    // pass for report 1 on the wire, 0 for an unnumbered report.
    QTest::newRow("a report ID of two bytes") << module + QByteArray::fromHex("8601018102")
                                              << QList<int>{1, 2} << QList<int>{1, 2} << false;
    QTest::newRow("report ID 0") << module + QByteArray::fromHex("85008102") << QList<int>{1, 2}
                                 << QList<int>{1, 2} << false;
}

void tst_ReportDescriptor::declaredReports()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QList<int>, inputs);
    QFETCH(QList<int>, outputs);
    QFETCH(bool, channels);
    const auto parsed =
        ReportDescriptor::parse(reinterpret_cast<const std::uint8_t *>(descriptor.constData()), descriptor.size());
    QCOMPARE(QList<int>(parsed.inputIds.begin(), parsed.inputIds.end()), inputs);
    QCOMPARE(QList<int>(parsed.outputIds.begin(), parsed.outputIds.end()), outputs);
    QCOMPARE(parsed.carriesChannels(), channels);
}

QTEST_APPLESS_MAIN(tst_ReportDescriptor)
#include "tst_reportdescriptor.moc"
