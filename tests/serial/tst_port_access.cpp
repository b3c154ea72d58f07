// SPDX-License-Identifier: Apache-2.0
// Why a port's device node would not open and what the user can do: the same
// words for serial ports and HID devices.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "transport/PortAccess.h"

class tst_PortAccess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void permissionHint_data();
    void permissionHint();
    void openFailure_data();
    void openFailure();
};

void tst_PortAccess::permissionHint_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<uint>("gid");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("reader");
    QTest::addColumn<QString>("expected");

    const QString join = QStringLiteral("add your user to the group dialout and log in again");
    const QString onlyRoot = QStringLiteral("only root can open /dev/ttyUSB0; install the udev rule "
                                            "70-brix.rules (see README) or ask an administrator");
    const QString administrator = QStringLiteral("only root can open /dev/ttyUSB0; ask an administrator to "
                                                 "give your user access to it");
    QTest::newRow("0660 dialout") << uint(S_IFCHR | 0660) << 20u << "dialout" << true << join;
    QTest::newRow("0666 dialout") << uint(S_IFCHR | 0666) << 20u << "dialout" << false << join;
    // Joining root's group is no fix a user should be told of.
    QTest::newRow("0660 root") << uint(S_IFCHR | 0660) << 0u << "root" << true << onlyRoot;
    QTest::newRow("0600 root") << uint(S_IFCHR | 0600) << 0u << "root" << true << onlyRoot;
    // The group may not use it: joining it would not help.
    QTest::newRow("0600 dialout") << uint(S_IFCHR | 0600) << 20u << "dialout" << true << onlyRoot;
    QTest::newRow("0640 dialout") << uint(S_IFCHR | 0640) << 20u << "dialout" << true << onlyRoot;
    // The rule matches Brix devices only: a built-in port or another
    // maker's adapter is a matter for the administrator.
    QTest::newRow("0600 root, not a reader") << uint(S_IFCHR | 0600) << 0u << "root" << false << administrator;
    QTest::newRow("0660 root, not a reader") << uint(S_IFCHR | 0660) << 0u << "root" << false << administrator;
}

void tst_PortAccess::permissionHint()
{
    QFETCH(uint, mode);
    QFETCH(uint, gid);
    QFETCH(QString, group);
    QFETCH(bool, reader);
    QFETCH(QString, expected);
    QCOMPARE(PortAccess::PermissionHint(QStringLiteral("/dev/ttyUSB0"), mode, gid, group, reader), expected);
}

void tst_PortAccess::openFailure_data()
{
    QTest::addColumn<bool>("nodeExists");
    QTest::addColumn<PortAccess::Failure>("failure");
    QTest::addColumn<QString>("expected");

    QTest::newRow("gone") << false << PortAccess::Failure::Other
                          << "COM3 (NODE): no such device; check that the reader is plugged in.";
    QTest::newRow("not found") << true << PortAccess::Failure::NotFound
                               << "COM3 (NODE): no such device; check that the reader is plugged in.";
    QTest::newRow("busy") << true << PortAccess::Failure::InUse
                          << "COM3 (NODE): busy: another program has NODE open; close it and try again.";
    QTest::newRow("other") << true << PortAccess::Failure::Other
                           << "COM3 (NODE): cannot open the device (Input/output error).";
}

void tst_PortAccess::openFailure()
{
    QFETCH(bool, nodeExists);
    QFETCH(PortAccess::Failure, failure);
    QFETCH(QString, expected);

    // The access checks run on a real node; root may open anything, so the
    // permission wording itself is PermissionHint's table above.
    QTemporaryDir dir;
    const QString node = dir.filePath(QStringLiteral("ttyTEST"));
    if (nodeExists) {
        QFile file(node);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString port = QStringLiteral("COM3 (%1)").arg(node);
    QCOMPARE(PortAccess::OpenFailure(port, node, failure, QStringLiteral("Input/output error")),
             QString(expected).replace(QLatin1String("NODE"), node));
}

QTEST_GUILESS_MAIN(tst_PortAccess)
#include "tst_port_access.moc"
