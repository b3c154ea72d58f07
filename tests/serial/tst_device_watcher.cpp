// SPDX-License-Identifier: Apache-2.0
// The serial device watcher: a listed device whose node is made anew under
// the same path (a pseudo-terminal freed and handed to another program at
// once) is a removal and an arrival, never the same port.
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "transport/SerialDeviceWatcher.h"
#include "transport/UserStore.h"

class tst_DeviceWatcher : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void reusedPathIsANewDevice();
};

void tst_DeviceWatcher::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetupTest"));
    UserStore().clear();
}

void tst_DeviceWatcher::reusedPathIsANewDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString szNode = dir.filePath(QStringLiteral("node"));
    auto makeNode = [&] {
        QFile f(szNode);
        return f.open(QIODevice::WriteOnly);
    };
    QVERIFY(makeNode());
    qputenv("BRIX_SERIAL_PORTS", QStringLiteral("COM7=%1").arg(szNode).toLocal8Bit());

    SerialDeviceWatcher watcher;
    QSignalSpy removed(&watcher, &SerialDeviceWatcher::DeviceRemoveComplete);
    QSignalSpy arrived(&watcher, &SerialDeviceWatcher::DeviceArrival);
    // The ports present at the start are listed on a thread of their own.
    QTRY_VERIFY_WITH_TIMEOUT(watcher.IsReady(), 10000);

    // Gone and back between two looks of the watcher.
    QTest::qWait(20);
    QVERIFY(QFile::remove(szNode));
    QVERIFY(makeNode());

    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 10000);
    QCOMPARE(removed.first().at(1).toString(), QStringLiteral("COM7"));
    QCOMPARE(arrived.first().at(1).toString(), QStringLiteral("COM7"));
    qunsetenv("BRIX_SERIAL_PORTS");
}

QTEST_GUILESS_MAIN(tst_DeviceWatcher)
#include "tst_device_watcher.moc"
