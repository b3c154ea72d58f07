// SPDX-License-Identifier: Apache-2.0
// The serial device watcher: a listed device whose node is made anew under
// the same path (a pseudo-terminal freed and handed to another program at
// once) is a removal and an arrival, never the same port; a listed link whose
// terminal closes is a removal, heard of from the terminal's folder.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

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
    void linkedTerminalThatClosesIsRemoved();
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

void tst_DeviceWatcher::linkedTerminalThatClosesIsRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QString szLink = dir.filePath(QStringLiteral("reader"));
    QVERIFY(QFile::link(QString::fromLocal8Bit(::ptsname(master)), szLink));
    qputenv("BRIX_SERIAL_PORTS", QStringLiteral("COM8=%1").arg(szLink).toLocal8Bit());

    SerialDeviceWatcher watcher;
    QSignalSpy removed(&watcher, &SerialDeviceWatcher::DeviceRemoveComplete);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.IsReady(), 10000);

    // The terminal's node goes; the link in the listed folder stays as it was.
    ::close(master);
    QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 10000);
    QCOMPARE(removed.first().at(1).toString(), QStringLiteral("COM8"));
    qunsetenv("BRIX_SERIAL_PORTS");
}

QTEST_GUILESS_MAIN(tst_DeviceWatcher)
#include "tst_device_watcher.moc"
