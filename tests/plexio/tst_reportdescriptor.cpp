// SPDX-License-Identifier: Apache-2.0
// Which reports a HID report descriptor declares, the check that decides
// whether a hidraw interface carries the two channels.
#include <QtTest>

#include "ReportDescriptor.h"

using plexio::ReportDescriptor;

// Parses HID report descriptors given as hex and checks which input and output report IDs are
// found, and whether the result counts as carrying the two channels. Most rows build on one good
// descriptor, adding items to it or cutting it short, so that a single change decides the verdict.
// The remaining rows are separate descriptors without IDs, without outputs, or with a saved and
// restored ID. The parser needs only bytes and a size, so no device is opened.
class tst_ReportDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void declaredReports_data();
    void declaredReports();
};

// The ID lists and the channels flag are separate expectations. Several rows append a broken item
// to the good descriptor and still expect inputs and outputs 1 and 2, but channels false: the
// reports found before the damage stay listed, yet the descriptor as a whole is turned down.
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
    // The new items go in before the last byte of the module, so they stand inside its collection.
    // Report 3 is expected among the inputs only, and an extra report must not spoil the verdict.
    QTest::newRow("another report beside the two")
        << QByteArray(module).insert(module.size() - 1, QByteArray::fromHex("8503953f0903b102" "8103"))
        << QList<int>{1, 2, 3} << QList<int>{1, 2} << true;
    // An ID of 0 in the lists stands for reports without a number. Here both directions exist, and
    // still the channels need reports 1 and 2 by number.
    QTest::newRow("boot keyboard, no IDs")
        << QByteArray::fromHex("05010906a101050719e029e7150025017501950881029501750881019505750105081901"
                               "2905910295017503910195067508150025650507190029658100c0")
        << QList<int>{0} << QList<int>{0} << false;
    QTest::newRow("vendor reports without IDs") << QByteArray::fromHex("0600ff0901a101750895400901810209019102c0")
                                                << QList<int>{0} << QList<int>{0} << false;
    // Inputs alone are not enough: with no output reports there is no way to send on either
    // channel.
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
    // The IDs are copied into a QList, whose comparison is by position and size, so an ID listed
    // twice or in another order fails as well as a missing one.
    QCOMPARE(QList<int>(parsed.inputIds.begin(), parsed.inputIds.end()), inputs);
    QCOMPARE(QList<int>(parsed.outputIds.begin(), parsed.outputIds.end()), outputs);
    QCOMPARE(parsed.carriesChannels(), channels);
}

// No application object is made: parse is a plain call on bytes, with no events or timers to wait
// for.
QTEST_APPLESS_MAIN(tst_ReportDescriptor)
#include "tst_reportdescriptor.moc"
