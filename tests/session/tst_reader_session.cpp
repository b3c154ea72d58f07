// SPDX-License-Identifier: Apache-2.0
// The session layer against simulated readers on pseudo-terminals:
// connecting by name, the per-port probe, the identity, Cancel across a
// chain of calls, the value check and quick write of whole settings, and a
// session that assembles its own engine.
#include <QtTest>

#include <memory>

#include "SimReaderProcess.h"
#include "hid/Plexio.h"
#include "protocol/ScanStore.h"
#include "protocol/ucCOMM.h"
#include "reader/modBrix7.h"
#include "session/EngineSetup.h"
#include "session/ReaderSession.h"
#include "session/SettingsMerge.h"
#include "settingsfile/modInfoFile.h"

namespace {

/// Simulated readers exposed as COM1, COM2, ..., and one engine with its
/// module and session.
struct Rig {
    // Held by pointer so that the addresses gathered in start stay good while the vector grows. As
    // the first member it is also destroyed last, after the session, module and engine that talk
    // to these readers.
    std::vector<std::unique_ptr<SimReaderProcess>> sims;
    std::unique_ptr<ucCOMM> engine;
    modBrix7 module;
    std::unique_ptr<ReaderSession> session;
    QStringList lines;
    QStringList scanLines;

    // Each inner list starts one reader with those extra arguments, so {{}} is a single reader
    // with none. Returns false as soon as one fails to start, so callers must check it before they
    // use engine or session, which are still null then.
    bool start(const QList<QStringList> &readers)
    {
        QList<SimReaderProcess *> exposed;
        for (const QStringList &args : readers) {
            sims.push_back(std::make_unique<SimReaderProcess>());
            if (!sims.back()->start(QStringList{QStringLiteral("--no-pace")} + args)) {
                qWarning() << sims.back()->errorString();
                return false;
            }
            // The order here decides the numbers: the first reader becomes COM1, the second COM2.
            exposed << sims.back().get();
        }
        SimReaderProcess::exposePorts(exposed);
        engine = EngineSetup::CreateEngine();
        // The module gets the engine as a plain pointer and the callback refers to this Rig, so a
        // Rig must stay where it was started.
        module.InitBrix7(engine.get(), [this](const QString &line) { lines << line; });
        session = std::make_unique<ReaderSession>(*engine, module);
        QObject::connect(engine.get(), &ucCOMM::OnScan, engine.get(),
                         [this](const QString &line) { scanLines << line; });
        return true;
    }
    // Counts from 0, so sim(0) is COM1; an index beyond the last reader throws from at().
    SimReaderProcess &sim(int i = 0) { return *sims.at(size_t(i)); }
};

/// Threads of the HID library in this process.
int libraryThreads()
{
    int count = 0;
    // On Linux each thread of the process has a folder here, with its name in the file comm.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread may end between the listing and the open; the open then fails and it counts as
        // 0. The prefix is compared because the name ends with a line feed and may have more after
        // the dash.
        count += comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("plexio-") ? 1 : 0;
    }
    return count;
}

} // namespace

class tst_ReaderSession : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetupTest")); }

    void namesNoTransportClaimsOpenNothing_data()
    {
        QTest::addColumn<QString>("name");
        // Covers a number no device has, a name with no number, one with text after it, a path
        // that does not exist and an empty name, which gets its own row tag.
        for (const char *name : {"HID0", "HID300", "FOO", "COM", "COM1x", "/dev/brix-no-such-port", ""})
            QTest::newRow(*name ? name : "empty") << QString::fromLatin1(name);
    }
    void namesNoTransportClaimsOpenNothing()
    {
        QFETCH(QString, name);
        Rig rig;
        QVERIFY(rig.start({{}}));
        // COM1, the simulated reader, is the port selected before.
        const ConnectResult r = rig.session->openPort(name);
        QCOMPARE(r.status, ConnectResult::Status::NoSuchPort);
        QVERIFY2(r.szMessage.contains(QLatin1String("no such port")), qPrintable(r.szMessage));
        // A refused name must not fall back to the port selected before and leave that one open.
        QVERIFY(!rig.engine->PortOpen());
    }

    void namedPortsOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("number") << "COM1";
        // LISTED and PATH are placeholders: the real names are known only once the simulator runs,
        // so namedPortsOpen fills them in.
        QTest::newRow("as listed") << "LISTED";
        QTest::newRow("device path") << "PATH";
    }
    void namedPortsOpen()
    {
        QFETCH(QString, name);
        Rig rig;
        // The simulator runs at 9600, so the same rate is passed to openPort below.
        QVERIFY(rig.start({{QStringLiteral("--baud"), QStringLiteral("9600")}}));
        if (name == QLatin1String("LISTED"))
            name = rig.session->portList().value(0);
        else if (name == QLatin1String("PATH"))
            name = rig.sim().portPath();
        const ConnectResult r = rig.session->openPort(name, 9600);
        QVERIFY2(r.ok(), qPrintable(r.szMessage));
        // Whichever form the name had, the result gives the port in its short form.
        QCOMPARE(r.szPort, QStringLiteral("COM1"));
        const ReaderIdentity id = rig.session->readIdentity();
        QVERIFY(id.bPolled && id.bVersion);
        QCOMPARE(id.ProductName, QStringLiteral("Brix7"));
        QCOMPARE(id.ROMSN, QStringLiteral("ROM-K4410"));
        QCOMPARE(id.ROMVersion, QStringLiteral("V1.02R002"));
        QVERIFY(id.gates().bUsbInterface);
        // A serial port named, not listed: the HID library, loaded, runs no
        // thread of its own.
        QVERIFY(rig.engine->findChild<Plexio *>() && rig.engine->findChild<Plexio *>()->IsLibraryLoaded());
        // The listed row has called portList, so it is left out; only the rows that named their
        // port directly must find no library thread.
        if (QTest::currentDataTag() != QByteArray("as listed"))
            QCOMPARE(libraryThreads(), 0);
    }

    void probeFindsTheReaderAndRemembersNothing()
    {
        Rig rig;
        // COM1 answers with another product's name and COM2 is a proper reader at 4800. The probe
        // thus has to tell a wrong answer from a right one, and a wrong rate from a right one.
        QVERIFY(rig.start({{QStringLiteral("--poll"), QStringLiteral("Other,Reader")},
                           {QStringLiteral("--baud"), QStringLiteral("4800")}}));
        const QList<qint32> rates{19200, 4800};
        // Nothing matched at either rate, so the port must be closed again; on a match, as for
        // COM2 below, it stays open at the rate that worked.
        QCOMPARE(rig.session->probePort(QStringLiteral("COM1"), rates), ReaderSession::ProbeResult::NotFound);
        QVERIFY(!rig.engine->PortOpen());
        QCOMPARE(rig.session->probePort(QStringLiteral("COM2"), rates), ReaderSession::ProbeResult::Found);
        QVERIFY(rig.engine->PortOpen());
        QCOMPARE(rig.engine->BaudRate(), 4800);
        // The rates are tried in the order given, for each port afresh: COM2 is silent at 19200
        // and found at 4800, which makes four attempts in all.
        QCOMPARE(rig.scanLines, (QStringList{"Scan COM1, BaudRate=19200", "Scan COM1, BaudRate=4800",
                                             "Scan COM2, BaudRate=19200", "Scan COM2, BaudRate=4800"}));
        // The reader was found at 4800, yet the stored rate is still 19200, so a probe does not
        // save what it found.
        QCOMPARE(ScanStore::LastBaudRate(QLatin1String(EngineSetup::kReaderPattern)), 19200);
        // A port that cannot be opened is told apart from one that opens but has no matching
        // reader.
        QCOMPARE(rig.session->probePort(QStringLiteral("COM9"), rates), ReaderSession::ProbeResult::NotOpened);
    }

    void cancelStopsTheChainUntilTheNextOperation()
    {
        Rig rig;
        QVERIFY(rig.start({{}}));
        QVERIFY(rig.session->openPort(QStringLiteral("COM1")).ok());
        {
            // While this object lives, the calls inside belong to one operation and none of them
            // clears Cancel. The block ends it before the last read, which then counts as a new
            // operation.
            ReaderSession::Operation op(*rig.session);
            QVERIFY(rig.session->readIdentity().bVersion);
            rig.engine->Cancel = true; // the user pressed Cancel between two steps
            ReaderSettings s;
            QVERIFY(!rig.session->read(s, true));
            QVERIFY(!rig.session->readIdentity().bPolled);
            QVERIFY(rig.lines.isEmpty()); // nothing was started
            // The refused calls must leave the flag set, or a later step of the same chain would
            // run after all.
            QVERIFY(rig.engine->Cancel);
        }
        ReaderSettings s;
        QVERIFY(rig.session->read(s, true)); // a new operation clears Cancel
        QVERIFY(s.Valid);
    }

    void assembledSessionIsTheWholeDoor()
    {
        // Declared before the session, so that the session is gone before the reader it is
        // connected to.
        SimReaderProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--no-pace")}), qPrintable(sim.errorString()));
        SimReaderProcess::exposePorts({&sim});
        ReaderSession session; // its own engine and module: nothing else reaches them
        QStringList lines, progress;
        QByteArray received;
        connect(&session, &ReaderSession::message, this, [&](const QString &l) { lines << l; });
        connect(&session, &ReaderSession::progress, this, [&](const QString &p) { progress << p; });
        connect(&session, &ReaderSession::received, this, [&](const QByteArray &d) { received += d; });
        QVERIFY(session.openPort(QStringLiteral("COM1")).ok());
        QCOMPARE(session.port(), QStringLiteral("COM1"));
        // No rate was passed to openPort, so this is its default.
        QCOMPARE(session.baudRate(), 19200);
        QVERIFY(session.answers(500));
        QCOMPARE(session.version(), QStringLiteral("ROM-K4410,V1.02R002"));
        QVERIFY(session.poll().startsWith(QLatin1String("Brix7,")));
        QVERIFY(session.setRegister(209, 0x06));
        // Starts at 0, unlike the 0x06 just written, so the comparison fails if getRegister leaves
        // it untouched.
        quint8 bValue = 0;
        QVERIFY(session.getRegister(209, bValue));
        QCOMPARE(bValue, quint8(0x06));
        // The buffer is sized before the call, and the whole of it is then compared with the
        // simulator's own 512 registers.
        QByteArray image(512, '\0');
        QVERIFY(session.dump(image));
        QCOMPARE(image, sim.registers());
        QVERIFY2(!progress.isEmpty() && progress.last().startsWith(QLatin1String("Dump ")), qPrintable(progress.join('|')));
        ReaderSettings settings;
        QVERIFY(session.read(settings, true));
        QVERIFY2(!lines.isEmpty(), "the module's step lines are the session's messages");

        // What the reader sends on its own comes out as bytes, control characters and all.
        QVERIFY(sim.presentCard(1, QStringLiteral("12345678")));
        // The bytes arrive through the event loop, which this macro keeps running while it waits;
        // a plain check could look too early.
        QTRY_VERIFY_WITH_TIMEOUT(received.contains("12345678\r\n"), 5000);

        // Cancel inside an operation: nothing more reaches the reader until the next one.
        QVERIFY(sim.clearWrites());
        {
            const ReaderSession::Operation op(session);
            session.cancel();
            QVERIFY(!session.setRegister(209, 0x07));
            // A cancelled text query returns an empty string, so callers cannot take it for an
            // answer from the reader.
            QVERIFY(session.version().isEmpty());
        }
        QCOMPARE(sim.writes(), QList<int>{});
        // The block above has ended, so this call is a new operation and clears the cancel. The
        // log then holds exactly one write, which proves that the refused 0x07 was not sent late.
        QVERIFY(session.setRegister(209, 0x07));
        QCOMPARE(sim.writes(), QList<int>{209});
    }

    void valuesARegisterCannotHoldTouchNothing()
    {
        Rig rig;
        QVERIFY(rig.start({{}}));
        QVERIFY(rig.session->openPort(QStringLiteral("COM1")).ok());
        // Empties the simulator's list of writes, so that the empty list expected at the end
        // speaks only of this test's write call.
        QVERIFY(rig.sim().clearWrites());
        ReaderSettings s;
        QVERIFY(rig.session->read(s, true));
        s.Prefix = "AB";
        // A register holds one byte, at most 255, so 300 cannot be stored; cutting it down would
        // silently write 44.
        s.Language = 300;
        s.CardInfo[2] = {1, QStringLiteral("04A3B2C1D5"), "X"};
        ValueReport report;
        QCOMPARE(rig.session->write(s, true, &report), ReaderSession::WriteResult::Refused);
        // The report gathers both errors in one pass instead of stopping at the first, and a
        // single one is enough to refuse the whole write.
        QCOMPARE(report.Errors.size(), 2);
        QCOMPARE(rig.sim().writes(), QList<int>{});
    }

    // The Default door (the window's button, the command line's defaults)
    // takes its file as every other door does: one fault and the reader is
    // not touched, the fault named with its line.
    void defaultsFileWithAFaultWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("fault");
        // These are two lines, so the line each row appends is the third; that is why every fault
        // begins with :3:.
        const QByteArray head = "[General]\r\nFileVersion=1.1\r\n";
        QTest::newRow("a number then text") << head + "Language=3abc\r\n"
                                            << ":3: Language=3abc: not a whole number";
        QTest::newRow("a typo in a switch") << head + "BuzzerEnabled=Ture\r\n" << ":3: BuzzerEnabled=Ture: not a switch value";
        QTest::newRow("a filter the reader would change") << head + "Filter_Length(2)=9\r\n"
                                                          << ":3: Filter_Length(2)=9: outside the ID's 8 digits";
        // Language=3 is a proper value; only the missing line end makes this row fail.
        QTest::newRow("no line end after the last line") << head + "Language=3"
                                                         << ":3: Language=3: no line end after the last line";
    }
    void defaultsFileWithAFaultWritesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, fault);
        Rig rig;
        QVERIFY(rig.start({{}}));
        QVERIFY(rig.session->openPort(QStringLiteral("COM1")).ok());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Default.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // Closing flushes the buffered content to disk, so the session reads the complete file.
        file.close();
        QVERIFY(rig.sim().clearWrites());
        ReaderSettings s;
        QString error;
        QCOMPARE(rig.session->writeDefaults(path, s, true, nullptr, &error), ReaderSession::WriteResult::Refused);
        // The message opens with the path directly followed by line number and fault, as in
        // Default.ini:3:, and the next check pins its last sentence.
        QVERIFY2(error.startsWith(path + fault), qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("is not loaded, nothing was changed; correct the lines above")),
                 qPrintable(error));
        QCOMPARE(rig.sim().writes(), QList<int>{});
    }

    void offeredNothingIsWarnedAndWritten()
    {
        Rig rig;
        QVERIFY(rig.start({{}}));
        QVERIFY(rig.session->openPort(QStringLiteral("COM1")).ok());
        ReaderSettings s;
        QVERIFY(rig.session->read(s, true));
        s.Language = 9;
        QVERIFY(rig.sim().clearWrites());
        ValueReport report;
        QCOMPARE(rig.session->write(s, true, &report), ReaderSession::WriteResult::Written);
        // A value that fits its register but is not offered gives a warning only: the write goes
        // ahead and register 210 holds the 9.
        QCOMPARE(report.Warnings, QStringList{"Language not found!"});
        QCOMPARE(rig.sim().registerValue(210), 9);
    }

    void quickWriteOfASavedFileWritesOnlyTheFlag()
    {
        Rig rig;
        QVERIFY(rig.start({{}}));
        QVERIFY(rig.session->openPort(QStringLiteral("COM1")).ok());
        // One Mifare 1K row, whose ID the file pads to 14 characters.
        const QList<int> entry{1, 0x04, 0xA3, 0xB2, 0xC1, 0, 0, 0};
        // Fills registers 0 to 7: the leading 1, the four ID bytes 04 A3 B2 C1, then zeros.
        for (int i = 0; i < entry.size(); ++i)
            QVERIFY(rig.sim().setRegister(i, quint8(entry[i])));
        QVERIFY(rig.sim().setRegister(256, 'K'));
        ReaderSettings read;
        QVERIFY(rig.session->read(read, true));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.txt"));
        QVERIFY(modInfoFile::SaveInfoFile(path, read, ConvertRows::Of(read), false));
        // A second, fresh read serves as the base for the merge, so any difference from the reader
        // can come only from the saved file.
        ReaderSettings settings;
        QVERIFY(rig.session->read(settings, true));
        QString error;
        QVERIFY2(SettingsMerge::MergeFile(path, settings, &error), qPrintable(error));
        // Eight ID characters and six spaces make 14. The padding survives the merge, so the write
        // has to see it as the same ID.
        QCOMPARE(settings.CardInfo[0].CardID, QStringLiteral("04A3B2C1      "));
        QVERIFY(rig.sim().clearWrites());
        QCOMPARE(rig.session->write(settings, true), ReaderSession::WriteResult::Written);
        // If the padded ID counted as a change, the row's registers would be listed here too; only
        // register 217 may be.
        QCOMPARE(rig.sim().writes(), QList<int>{217});
    }
};

QTEST_GUILESS_MAIN(tst_ReaderSession)
#include "tst_reader_session.moc"
