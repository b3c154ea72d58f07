// SPDX-License-Identifier: Apache-2.0
// brix-sim as the engine meets it: a child process behind a real
// pseudo-terminal, opened with a plain serial port.
#include <QtTest>
#include <QSerialPort>

#include "SimReaderProcess.h"

namespace {

// Runs the simulator as a child process and talks to it over two channels: request frames go
// through a QSerialPort on its pseudo-terminal, and commands go through SimReaderProcess. A
// typical test starts the child, opens its port, writes a frame and lets readFor run an event loop
// until the reply is complete or time is up. Each test starts its own children, so registers and
// faults do not carry over to the next.
const QByteArray kVersionRequest = "\x02V\r";
// The literal is split because a hex escape takes in every hex digit that follows: in one piece,
// \x02A would be a single escape.
const QByteArray kVersionAnswer = "\x02" "AROM-K4410,V1.02R002\r";

/// Reads until `count` bytes have come or `timeoutMs` has passed.
QByteArray readFor(QSerialPort &port, int count, int timeoutMs)
{
    // Bytes that are already buffered are taken first, since readyRead is not emitted again for
    // them.
    QByteArray data = port.readAll();
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With the loop as context the connection ends when this function returns, so the lambda
    // cannot run later on dead locals.
    QObject::connect(&port, &QSerialPort::readyRead, &loop, [&] {
        data += port.readAll();
        if (data.size() >= count)
            loop.quit();
    });
    // A quit before exec has no effect, so a reply that is already complete must skip the loop.
    if (data.size() < count) {
        deadline.start(timeoutMs);
        // Running the loop also sends what the caller wrote, as QSerialPort writes asynchronously.
        // Arrivals do not restart the deadline.
        loop.exec();
    }
    // After a timeout this is shorter than count. It can also be longer, when more came with the
    // last chunk, so comparing the whole catches extra bytes.
    return data;
}

bool openAt(QSerialPort &port, const QString &path, int baud)
{
    port.setPortName(path);
    // The speed is set on the open port, so the result tells whether the device took it.
    return port.open(QIODevice::ReadWrite) && port.setBaudRate(baud);
}

} // namespace

class tst_SimPty : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersOnlyAtItsOwnSpeed_data()
    {
        QTest::addColumn<int>("readerBaud");
        QTest::addColumn<int>("hostBaud");
        QTest::newRow("19200, host 19200") << 19200 << 19200;
        QTest::newRow("19200, host 9600") << 19200 << 9600;
        QTest::newRow("14400, host 14400") << 14400 << 14400; // a rate without a B constant
        QTest::newRow("14400, host 19200") << 14400 << 19200;
    }
    void answersOnlyAtItsOwnSpeed()
    {
        QFETCH(int, readerBaud);
        QFETCH(int, hostBaud);
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--baud", QString::number(readerBaud)}), qPrintable(sim.errorString()));
        QSerialPort port;
        QVERIFY2(openAt(port, sim.portPath(), hostBaud), qPrintable(port.errorString()));

        port.write(kVersionRequest);
        // The 22 bytes of 10 bits take about 15 ms at 14400 baud, so 400 ms is enough for a reply.
        // A mismatched row spends all of it to prove silence.
        const QByteArray answer = readFor(port, kVersionAnswer.size(), 400);
        QCOMPARE(answer, hostBaud == readerBaud ? kVersionAnswer : QByteArray());

        // The same port at the reader's speed is heard, so only the speed was wrong.
        QVERIFY(port.setBaudRate(readerBaud));
        port.write(kVersionRequest);
        QCOMPARE(readFor(port, kVersionAnswer.size(), 2000), kVersionAnswer);
    }

    void registersThroughTheLineAndTheControl()
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        QSerialPort port;
        QVERIFY(openAt(port, sim.portPath(), 19200));

        QVERIFY(sim.setRegister(16, 0x3F));
        port.write("\x02" "B10\r");
        // Seven bytes: STX, A, two digits of value, two of checksum, CR. The checksum is the low
        // byte of the sum of "A3F": 0x41 + 0x33 + 0x46 = 0xBA.
        QCOMPARE(readFor(port, 7, 2000), QByteArray("\x02" "A3FBA\r"));
        port.write("\x02" "C012C,01A6\r");
        // Once this reply is in, the write is done and can be checked through the control.
        QCOMPARE(readFor(port, 3, 2000), QByteArray("\x02" "A\r"));
        QCOMPARE(sim.registerValue(300), 1);
        QCOMPARE(sim.writes(), QList<int>{300});
        QVERIFY(sim.clearWrites());
        QVERIFY(sim.writes().isEmpty());

        // Started before the request, so the whole transfer is timed. Only a lower limit is
        // checked, about 17 ms under the computed time, as a loaded machine can make it longer.
        QElapsedTimer clock;
        clock.start();
        port.write("\x02Y\r");
        const QByteArray dump = readFor(port, 512, 3000);
        QCOMPARE(dump, sim.registers());
        // 512 bytes of 10 bits at 19200 baud take 267 ms on a real line.
        QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    }

    void cardAndFaultsThroughTheControl()
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace", "--fault", "n05"}), qPrintable(sim.errorString()));
        QSerialPort port;
        QVERIFY(openAt(port, sim.portPath(), 19200));

        port.write("\x02" "B10\r");
        QCOMPARE(readFor(port, 7, 2000), QByteArray("\x02" "N05B3\r"));
        QVERIFY(sim.setFault("n05", false));
        QVERIFY(sim.setFault("silent"));
        port.write(kVersionRequest);
        QCOMPARE(readFor(port, 1, 300), QByteArray());
        QVERIFY(sim.setFault("silent", false));

        QVERIFY(sim.presentCard(1, "12345678"));
        QCOMPARE(readFor(port, 10, 2000), QByteArray("12345678\r\n"));
        port.write("\x02J\r");
        QCOMPARE(readFor(port, 14, 2000), QByteArray("\x02" "A01,12345678\r"));
        QVERIFY(!sim.setFault("nonsense"));
    }

    void badFlagsAreUsageErrors()
    {
        SimReaderProcess sim;
        QVERIFY(!sim.start({"--fault", "delay"}));
        QVERIFY(!sim.start({"--registers", "/nonexistent/registers.hex"}));
    }

    void registerFileIsLoaded()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("regs.hex"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray hex = QByteArray(1024, '0');
        // Register 209 starts at digit 418, two digits to a register. It is set before the
        // newlines go in, because those would shift it by six places.
        hex.replace(2 * 209, 2, "06");
        // The step of 65 passes the 64 digits of a line and the newline just inserted.
        for (int i = 64; i < hex.size(); i += 65)
            hex.insert(i, '\n'); // laid out in lines
        file.write(hex);
        file.close();

        SimReaderProcess sim;
        QVERIFY2(sim.start({"--registers", file.fileName()}), qPrintable(sim.errorString()));
        QCOMPARE(sim.registerValue(209), 6);
        // An unset register reads 0xFF, so a 0 must come from the file.
        QCOMPARE(sim.registerValue(0), 0);
    }

    void endsCleanly()
    {
        // At the end of its input, on SIGTERM, and when killed its port vanishes.
        SimReaderProcess byInput;
        QVERIFY(byInput.start());
        byInput.stop();
        QVERIFY(!byInput.isRunning());

        QProcess byTerm;
        byTerm.start(SimReaderProcess::simulatorPath(), {});
        // Waits for the first output, so that the signal meets a simulator that is already up.
        QVERIFY(byTerm.waitForReadyRead(5000));
        byTerm.terminate();
        QVERIFY(byTerm.waitForFinished(2000));
        // NormalExit means the child ended by itself; a process killed by the signal would be
        // reported as CrashExit.
        QCOMPARE(byTerm.exitStatus(), QProcess::NormalExit);
        QCOMPARE(byTerm.exitCode(), 0);

        SimReaderProcess unplugged;
        QVERIFY(unplugged.start());
        QVERIFY(QFile::exists(unplugged.portPath()));
        unplugged.kill();
        // The kernel drops the node with its master; whether the path is gone
        // cannot be asserted here, since another program may be given the same
        // pseudo-terminal number at once (tests run side by side).
        QVERIFY(!unplugged.isRunning());
        QVERIFY(unplugged.command("regs").isEmpty());
    }

    void helpListsBothFrontEnds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("pseudo-terminal") << QStringList{"--help"} << QStringList{"--hid", "--no-control", "--baud"};
        QTest::newRow("HID module") << QStringList{"--hid", "sim.sock", "--help"}
                                    << QStringList{"--hid", "--no-control", "--vid", "--direct"};
    }

    void helpListsBothFrontEnds()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, listed);
        QProcess sim;
        sim.start(SimReaderProcess::simulatorPath(), arguments);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
        const QString help = QString::fromLocal8Bit(sim.readAllStandardOutput());
        // The space after the name keeps a longer option with the same beginning from matching.
        for (const QString &option : listed)
            QVERIFY2(help.contains(option + QLatin1Char(' ')), qPrintable(option + " missing from\n" + help));
    }

    void runsWithoutControl_data()
    {
        QTest::addColumn<bool>("hid");
        QTest::newRow("pseudo-terminal") << false;
        QTest::newRow("HID module") << true;
    }

    void runsWithoutControl()
    {
        // With --no-control the end of standard input does not end it; it
        // runs until terminated. A misspelt option is a usage error.
        QFETCH(bool, hid);
        QTemporaryDir dir;
        const QStringList frontEnd = hid ? QStringList{"--hid", dir.filePath("sim.sock")} : QStringList{};

        QProcess bad;
        bad.start(SimReaderProcess::simulatorPath(), frontEnd + QStringList{"--no-contrl"});
        QVERIFY(bad.waitForFinished(5000));
        QCOMPARE(bad.exitCode(), 2);

        QProcess sim;
        sim.start(SimReaderProcess::simulatorPath(), frontEnd + QStringList{"--no-control"});
        sim.closeWriteChannel();
        QVERIFY2(sim.waitForReadyRead(5000), sim.readAllStandardError().constData());
        const QString where = QString::fromLocal8Bit(sim.readLine()).trimmed();
        QVERIFY(QFileInfo::exists(where));
        QVERIFY(!sim.waitForFinished(500));
        sim.terminate();
        QVERIFY(sim.waitForFinished(2000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
    }

    void exposePortsNumbersFromOne()
    {
        SimReaderProcess a;
        SimReaderProcess b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        // The order of the list sets the numbers. Both children must be running by now, as the
        // value contains their port paths.
        SimReaderProcess::exposePorts({&a, &b});
        QCOMPARE(qEnvironmentVariable("BRIX_SERIAL_PORTS"),
                 QString("COM1=%1:COM2=%2").arg(a.portPath(), b.portPath()));
    }
};

QTEST_GUILESS_MAIN(tst_SimPty)
#include "tst_sim_pty.moc"
