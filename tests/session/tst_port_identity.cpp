// SPDX-License-Identifier: Apache-2.0
// A unit's identity from its port: the USB serial number and the by-id and
// by-path names read from udev's properties (faked here, as a test machine
// has no such device), nothing for a pseudo-terminal, and the JSON every
// command shows it in.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "protocol/ucCOMM.h"
#include "reader/modBrix7.h"
#include "session/PortDetails.h"
#include "session/ReaderSession.h"
#include "support/MemoryTransport.h"
#include "transport/PortIdentity.h"

using Properties = QMap<QString, QString>;

namespace {

const QString kById = QStringLiteral("/dev/serial/by-id/usb-Brix_Brix7_Reader_A1B2C3-if00-port0");
const QString kByPath = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");

} // namespace

class tst_PortIdentity : public QObject
{
    Q_OBJECT
private:
    // A private configuration folder, so that the tests neither read nor change the user's own. It
    // is removed with this object, after the last test.
    QTemporaryDir m_config;
    // Kept open for the whole run, since the slave side named by m_pty exists only as long as the
    // master does. It is closed in cleanupTestCase.
    int m_master = -1;
    QString m_pty;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The slave must be granted and unlocked before anything can open it; the checks stop at
        // the first step that fails.
        QVERIFY(m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0);
        // ptsname returns a buffer that a later call may overwrite, so the name is copied into a
        // QString at once.
        m_pty = QString::fromLocal8Bit(::ptsname(m_master));
        // Makes COM5 stand for the pseudo-terminal, which the later tests rely on when they ask
        // for that port by name.
        qputenv("BRIX_SERIAL_PORTS", QFile::encodeName(QStringLiteral("COM5=") + m_pty));
    }
    void cleanup()
    {
        // A fake may hold references to the test function's own variables.
        PortIdentity::SetPropertySource({});
    }
    void cleanupTestCase() { ::close(m_master); }

    void fromProperties_data()
    {
        QTest::addColumn<Properties>("properties");
        QTest::addColumn<QString>("usbSerial");
        QTest::addColumn<QString>("byId");
        QTest::addColumn<QString>("byPath");
        const QString links = QStringLiteral("/dev/serial/by-path/pci-x %1 /dev/ttyBrix %2").arg(kById, kByPath);
        QTest::newRow("USB adapter: serial, by-id and by-path")
            << Properties{{"ID_SERIAL_SHORT", "A1B2C3"}, {"DEVLINKS", QStringLiteral("%1 %2").arg(kById, kByPath)}}
            << "A1B2C3" << kById << kByPath;
        // Without ID_SERIAL_SHORT the serial comes from this property; no links are given, so both
        // names stay empty.
        QTest::newRow("newer udev names the serial ID_USB_SERIAL_SHORT")
            << Properties{{"ID_USB_SERIAL_SHORT", "Z9"}} << "Z9" << "" << "";
        QTest::newRow("no serial number: by-path only")
            << Properties{{"DEVLINKS", kByPath}} << "" << "" << kByPath;
        // Only links under by-id and by-path count, so a custom name or a char device link must
        // leave all three values empty.
        QTest::newRow("other links are not the unit's names")
            << Properties{{"DEVLINKS", "/dev/ttyBrix /dev/char/188:0"}} << "" << "" << "";
        QTest::newRow("none") << Properties{} << "" << "" << "";
    }
    void fromProperties()
    {
        QFETCH(Properties, properties);
        // The lambda refers to a local variable, so it must not outlive this function; cleanup
        // removes it after each row.
        PortIdentity::SetPropertySource([&properties](const QString &) { return properties; });
        const PortIdentity::Identity id = PortIdentity::Of(m_pty);
        QCOMPARE(id.szDevice, m_pty);
        QTEST(id.szUsbSerial, "usbSerial");
        QTEST(id.szById, "byId");
        QTEST(id.szByPath, "byPath");
    }

    void pseudoTerminalHasNone()
    {
        // Asks udev directly, past any fake: a pseudo-terminal has no properties, which Of must
        // report as an unknown unit, not as an error.
        QCOMPARE(PortIdentity::UdevProperties(m_pty), Properties{});
        QVERIFY(!PortIdentity::Of(m_pty).isKnown());
    }

    void detailsOfAPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("faked");
        QTest::newRow("COM5, faked udev") << "COM5" << true;
        // Dropping the five characters of "/dev/" turns /dev/pts/3 into "COM5 (pts/3)"; the
        // details must still give plain COM5 as the port.
        QTest::newRow("as the port list names it") << QStringLiteral("COM5 (%1)").arg(m_pty.mid(5)) << true;
        QTest::newRow("pseudo-terminal, real udev") << "COM5" << false;
    }
    void detailsOfAPort()
    {
        QFETCH(QString, port);
        QFETCH(bool, faked);
        // Collects every device node the fake is asked about, for the check at the end.
        QStringList asked;
        if (faked)
            PortIdentity::SetPropertySource([&asked](const QString &szNode) {
                asked << szNode;
                return Properties{{"ID_SERIAL_SHORT", "A1B2C3"}, {"DEVLINKS", kById + QLatin1Char(' ') + kByPath}};
            });
        // Declared before the engine, module and session because locals go in reverse order: the
        // session is destroyed first, the transport it works through last.
        MemoryTransport mem;
        ucCOMM engine{QList<ucCOMM::Transport>{{&mem, &mem}}};
        modBrix7 module;
        ReaderSession session(engine, module);
        const PortDetails details = PortDetails::Of(session, port);
        QCOMPARE(details.szPort, QStringLiteral("COM5"));
        // The JSON of ports, scan, info and provision: every key, null for what is unknown.
        const QJsonValue null(QJsonValue::Null);
        const QJsonObject expected = faked ? QJsonObject{{"path", m_pty}, {"usbSerial", "A1B2C3"}, {"byId", kById},
                                                         {"byPath", kByPath}}
                                           : QJsonObject{{"path", m_pty}, {"usbSerial", null}, {"byId", null},
                                                         {"byPath", null}};
        QCOMPARE(details.toJson(), expected);
        // The by-id name wins when both links are known; with neither, the link is empty.
        QCOMPARE(details.link(), faked ? kById : QString());
        // Keys handed to toJson are kept beside the identity's own, so a command can add its
        // fields to the same object.
        QCOMPARE(details.toJson({{"port", "COM5"}}).value("port").toString(), QStringLiteral("COM5"));
        // Exactly one question, for the resolved device node and not for COM5, even after several
        // uses of the details: toJson and link work from what was stored.
        if (faked)
            QCOMPARE(asked, QStringList{m_pty});
    }

    void unknownPortHasNoDevice()
    {
        // This fake gives a serial for any node, so the empty serial below shows that a port
        // without a device takes nothing from it.
        PortIdentity::SetPropertySource([](const QString &) { return Properties{{"ID_SERIAL_SHORT", "X"}}; });
        MemoryTransport mem;
        ucCOMM engine{QList<ucCOMM::Transport>{{&mem, &mem}}};
        modBrix7 module;
        ReaderSession session(engine, module);
        const PortDetails details = PortDetails::Of(session, QStringLiteral("COM77"));
        QVERIFY(details.szDevice.isEmpty() && details.szUsbSerial.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_PortIdentity)
#include "tst_port_identity.moc"
