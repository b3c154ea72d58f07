// SPDX-License-Identifier: Apache-2.0
// brix-cli on the hidraw backend: the copy of the program beside the
// libplexio.so that uses the hidapi double, against a simulated interface
// module that is also a keyboard. Ports, identity, configuration, dump, a
// busy device and an unplug, as a user at a shell meets them.
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "CliProcess.h"
#include "HidapiDoubleRig.h"
#include "SimReaderProcess.h"

namespace {
// Bounds each single wait, not a whole test: unplugEndsTheWatch waits twice, so it may take up to
// two minutes.
constexpr int kRunMs = 60000;
}

class tst_CliHidraw : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void portsListOneHidPerModule();
    void infoReadAndDump();
    void portByNodeOrLink_data();
    void portByNodeOrLink();
    void busyDeviceIsRefused();
    // Stays last: Qt Test runs the slots in declaration order, and this one takes away the module
    // that initTestCase set up once for all of them.
    void unplugEndsTheWatch();

private:
    CliResult run(const QStringList &arguments);
    void startCli(CliProcess &cli, const QStringList &arguments);

    // Declared first so that it is destroyed last: the module's socket and the rig's files lie in
    // this folder.
    QTemporaryDir m_dir;
    std::unique_ptr<HidapiDoubleRig> m_rig;
    SimReaderProcess m_module;
    QString m_node;
};

void tst_CliHidraw::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The module starts before the interfaces are added, because interface 1 below needs its
    // portPath().
    QVERIFY2(m_module.start({QStringLiteral("--hid"), m_dir.filePath(QStringLiteral("module.sock")),
                             QStringLiteral("--no-pace")}),
             qPrintable(m_module.errorString()));
    m_rig = std::make_unique<HidapiDoubleRig>(m_dir.path());
    // Interface 0 is the keyboard and has no port behind it. The ids and the product name are
    // given here only; interface 1 shares them by being on the same USB device, 1-1.
    m_rig->addInterface(QStringLiteral("1-1"), 0, HidapiDoubleRig::Reports::Keyboard, QString(),
                        {{QStringLiteral("vid"), QStringLiteral("2B17")},
                         {QStringLiteral("pid"), QStringLiteral("0005")},
                         {QStringLiteral("product"), QStringLiteral("Brix7 USB Module Kavo")}});
    m_node = m_rig->addInterface(QStringLiteral("1-1"), 1, HidapiDoubleRig::Reports::Channels, m_module.portPath());
}

// Returns while the program still runs, so a test can act on the rig meanwhile. The caller keeps
// cli alive and waits for it.
void tst_CliHidraw::startCli(CliProcess &cli, const QStringList &arguments)
{
    // No serial ports: the HID device is the only one there is.
    QProcessEnvironment env = cliEnvironment(QStringLiteral("COM1=") + m_dir.filePath(QStringLiteral("no-tty")),
                                             m_dir.filePath(QStringLiteral("config")));
    cli.setEnvironment(m_rig->environment(env));
    cli.setProgram(QDir(HidapiDoubleRig::programDir()).filePath(QStringLiteral("brix-cli")));
    cli.start(arguments);
}

// Checks nothing itself: QVERIFY returns without a value, so it cannot be used here, and each
// caller tests finished and exitCode.
CliResult tst_CliHidraw::run(const QStringList &arguments)
{
    CliProcess cli;
    startCli(cli, arguments);
    return cli.wait(kRunMs);
}

void tst_CliHidraw::portsListOneHidPerModule()
{
    const CliResult r = run({QStringLiteral("ports")});
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.describe()));
    QList<QByteArray> hid;
    for (const QByteArray &line : r.out.split('\n')) {
        if (line.startsWith("HID"))
            hid << line;
    }
    // The device has two interfaces, so a second line would mean that the keyboard is listed as a
    // port too.
    QCOMPARE(hid.size(), 1);
    QVERIFY2(hid.front().startsWith("HID1") && hid.front().contains("Brix7 USB Module Kavo"), hid.front().constData());
}

void tst_CliHidraw::infoReadAndDump()
{
    const CliResult info = run({QStringLiteral("--port"), QStringLiteral("HID1"), QStringLiteral("info")});
    QVERIFY2(info.finished && info.exitCode == 0, qPrintable(info.describe()));
    QVERIFY2(info.out.contains("Brix7") && info.out.contains("V1.02R002"), info.out.constData());

    QVERIFY(m_module.setRegister(0x10, 0x3F));
    const CliResult dump = run({QStringLiteral("--port"), QStringLiteral("HID1"), QStringLiteral("dump")});
    QVERIFY2(dump.finished && dump.exitCode == 0, qPrintable(dump.describe()));
    // Without trimmed() the final newline would add an empty element and the count would be 33.
    const QList<QByteArray> lines = dump.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 32);
    // Register 0x10 is looked for in the second line, which fits 16 registers a line: 0x10 / 16 =
    // 1.
    QVERIFY2(lines.at(1).contains("3F"), lines.at(1).constData());

    const CliResult read = run({QStringLiteral("--port"), QStringLiteral("HID1"), QStringLiteral("read")});
    QVERIFY2(read.finished && read.exitCode == 0, qPrintable(read.describe()));
    QVERIFY2(read.out.startsWith("[General]") && read.out.contains("FileVersion=1.1"), read.out.left(200).constData());
}

void tst_CliHidraw::portByNodeOrLink_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the hidraw node") << false;
    QTest::newRow("a link to it") << true;
}

void tst_CliHidraw::portByNodeOrLink()
{
    // --port takes the node the module is listed at, or a link to it, as a
    // udev rule makes one.
    QFETCH(bool, throughLink);
    QString port = m_node;
    if (throughLink) {
        port = m_dir.filePath(QStringLiteral("brix-module"));
        // QFile::link fails if the name is taken, so a leftover link goes first. There is normally
        // none, hence the unchecked result.
        QFile::remove(port);
        QVERIFY(QFile::link(m_node, port));
    }
    const CliResult info = run({QStringLiteral("--port"), port, QStringLiteral("info")});
    QVERIFY2(info.finished && info.exitCode == 0, qPrintable(info.describe()));
    QVERIFY2(info.out.contains("V1.02R002"), info.out.constData());
}

void tst_CliHidraw::busyDeviceIsRefused()
{
    // Another program that locks the node as this tool does.
    const int fd = ::open(QFile::encodeName(m_node).constData(), O_RDWR | O_CLOEXEC);
    // A flock lock belongs to the open file description, so the program's own open of the node
    // conflicts with this one. LOCK_NB makes a lock held elsewhere fail the test at once instead
    // of blocking it.
    QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0);
    // The lock is held for the whole run and released before the checks, since a failing QVERIFY
    // returns and would leave the node locked.
    const CliResult r = run({QStringLiteral("--port"), QStringLiteral("HID1"), QStringLiteral("info")});
    ::close(fd);
    QVERIFY2(r.finished && r.exitCode != 0, qPrintable(r.describe()));
    QVERIFY2(r.err.contains("Open HID1 NG"), r.err.constData());
    // Asks the module itself: the refused open must not leave it with a host.
    QVERIFY(!m_module.command(QStringLiteral("hid-state")).contains(QLatin1String("host=1")));
}

void tst_CliHidraw::unplugEndsTheWatch()
{
    CliProcess cli;
    startCli(cli, {QStringLiteral("--port"), QStringLiteral("HID1"), QStringLiteral("watch")});
    // Unplugging before this line appears could make the open fail, which is another error than
    // the one tested.
    QVERIFY2(cli.waitForStderr("Watching", kRunMs), qPrintable(cli.result().describe()));
    QVERIFY(m_rig->unplug(QStringLiteral("1-1")));
    // The rig and the module are separate, so each is told of the unplug.
    QVERIFY(m_module.commandOk(QStringLiteral("unplug")));
    const CliResult r = cli.wait(kRunMs);
    // A crash also ends the program, so it is ruled out apart from the exit code.
    QVERIFY2(r.finished && !r.crashed && r.exitCode != 0, qPrintable(r.describe()));
    QVERIFY2(r.err.contains("HID1 is removed and closed"), r.err.constData());
}

QTEST_MAIN(tst_CliHidraw)
#include "tst_cli_hidraw.moc"
