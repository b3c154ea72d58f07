// SPDX-License-Identifier: Apache-2.0
// The queued door to the reader against a simulated reader on a
// pseudo-terminal: requests run on the reader's thread in the order they were
// made and answer on the caller's; one made during an operation runs after
// it, never inside its waits; Cancel from the caller's thread; the automatic
// card read only when no operation is open; the blocking call with its
// signals live; the client destroyed while idle and while a read runs.
#include <QtTest>

#include <atomic>
#include <memory>
#include <optional>

#include "SimReaderProcess.h"
#include "session/ReaderClient.h"

namespace {

/// Tasks of this process named like the reader's thread.
int readerThreads()
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        count += comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("brix-reader") ? 1 : 0;
    }
    return count;
}

/// A simulated reader as COM1 and a client connected to it.
struct Rig {
    SimReaderProcess sim;
    std::unique_ptr<ReaderClient> client;
    QStringList lines;

    bool start()
    {
        if (!sim.start({QStringLiteral("--no-pace")})) {
            qWarning() << sim.errorString();
            return false;
        }
        SimReaderProcess::exposePorts({&sim});
        client = std::make_unique<ReaderClient>();
        QObject::connect(client.get(), &ReaderClient::logLine, client.get(),
                         [this](const QString &line) { lines << line; });
        const ConnectResult r = client->call<ConnectResult>(
            [](ReaderSession &session) { return session.openPort(QStringLiteral("COM1"), 19200); });
        if (!r.ok())
            qWarning() << r.szMessage;
        return r.ok() && client->portState().bOpen;
    }
};

} // namespace

class tst_ReaderClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetupTest")); }

    void requestsRunInOrderOnTheReaderThread()
    {
        ReaderClient client;
        constexpr int kRequests = 20;
        QList<int> ran;  // on the reader's thread
        QList<int> answered;
        QThread *jobThread = nullptr;
        bool bAnsweredHere = true;
        for (int i = 0; i < kRequests; ++i) {
            client.run<int>([&ran, &jobThread, i](ReaderSession &) {
                jobThread = QThread::currentThread();
                ran << i;
                return i;
            }, [&](int r) {
                answered << r;
                bAnsweredHere = bAnsweredHere && QThread::currentThread() == thread();
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), kRequests, 10000);
        QList<int> expected;
        for (int i = 0; i < kRequests; ++i)
            expected << i;
        QCOMPARE(ran, expected);
        QCOMPARE(answered, expected);
        QVERIFY(jobThread && jobThread != thread());
        QVERIFY(bAnsweredHere);
    }

    // The read's waits deliver the request; it must wait for the read to return.
    void aRequestDuringAnOperationRunsAfterIt()
    {
        Rig rig;
        QVERIFY(rig.start());
        std::atomic<bool> bReadReturned{false};
        std::optional<bool> afterRead;
        bool bAskedDuringRead = false;
        const auto connection = connect(rig.client.get(), &ReaderClient::workProgress, this, [&] {
            if (bAskedDuringRead)
                return;
            bAskedDuringRead = true;
            rig.client->run<bool>([&](ReaderSession &session) { return bReadReturned && !session.inOperation(); },
                                  [&](bool b) { afterRead = b; });
        });
        std::optional<bool> readOk;
        rig.client->run<bool>([&](ReaderSession &session) {
            ReaderSettings settings;
            const bool bOk = session.read(settings, false); // register by register: many waits
            bReadReturned = true;
            return bOk;
        }, [&](bool b) { readOk = b; });
        QTRY_VERIFY_WITH_TIMEOUT(afterRead.has_value(), 60000);
        disconnect(connection);
        QVERIFY(bAskedDuringRead);
        QCOMPARE(readOk, std::optional<bool>(true));
        QVERIFY(*afterRead);
    }

    void cancelFromTheClientThread()
    {
        Rig rig;
        QVERIFY(rig.start());
        qint32 lLastDone = 0, lTotal = 0;
        connect(rig.client.get(), &ReaderClient::workProgress, this, [&](qint32 lDone, qint32 lOf) {
            if (lLastDone == 0)
                rig.client->cancel();
            lLastDone = lDone;
            lTotal = lOf;
        });
        std::optional<ReadResult> result;
        rig.client->read(ReaderSettings(), false, [&](const ReadResult &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
        QVERIFY(!result->bOk);
        QVERIFY2(lLastDone < lTotal, qPrintable(QStringLiteral("%1 of %2").arg(lLastDone).arg(lTotal)));
        QVERIFY2(rig.lines.contains(QStringLiteral("Read cancelled")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QTRY_VERIFY(!rig.client->busy());
        // The next operation starts afresh.
        disconnect(rig.client.get(), &ReaderClient::workProgress, this, nullptr);
        result.reset();
        rig.client->read(ReaderSettings(), true, [&](const ReadResult &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
        QVERIFY(result->bOk);
        QCOMPARE(result->settings.ProductName, QStringLiteral("Brix7"));
    }

    // The automatic card read is decided on the reader's thread: never while
    // an operation of several requests is open.
    void automaticCardReadOnlyWithoutAnOperation()
    {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.sim.presentCard(1, QStringLiteral("12345678")));
        QList<CardReadResult> results;
        const auto collect = [&](const CardReadResult &r) { results << r; };
        rig.client->beginOperation();
        rig.client->readCard(false, true, [&](const CardReadResult &r) {
            collect(r); // skipped
            rig.client->readCard(false, false, [&](const CardReadResult &r2) {
                collect(r2); // asked for by the operation itself
                rig.client->endOperation();
                rig.client->readCard(false, true, collect);
            });
        });
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 3, 30000);
        QVERIFY(!results[0].bRan);
        QVERIFY(results[1].bRan && results[2].bRan);
        for (const CardReadResult &r : {results[1], results[2]}) {
            QCOMPARE(r.reading.status, modBrix7::CardReading::Status::Card);
            QCOMPARE(r.reading.CardID, QStringLiteral("12345678"));
        }
        QTRY_VERIFY(!rig.client->busy());
    }

    // An operation's steps are made one at a time, each from the result of
    // the one before; a request made meanwhile from outside waits for the
    // operation to end, and they then run in the order they were made, never
    // between two of its steps. The automatic card read held so runs then.
    void outsideRequestsWaitForTheOperation()
    {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.sim.presentCard(1, QStringLiteral("12345678")));
        QVERIFY(rig.sim.commandOk(QStringLiteral("clear-heard")));
        std::atomic<int> clock{0}; // ticks on the reader's thread, in the order the jobs run
        const auto tick = [&clock](ReaderSession &) { return ++clock; };
        QStringList order; // the results, as they came
        bool bOpen = false;
        const auto outside = [&](int t) { order << QStringLiteral("outside %1%2").arg(t).arg(bOpen ? " open" : ""); };
        std::optional<CardReadResult> card;
        rig.client->beginOperation();
        bOpen = true;
        rig.client->run<int>(tick, [&](int t) {
            order << QStringLiteral("step %1").arg(t);
            rig.client->run<int>(tick, [&](int t2) {
                order << QStringLiteral("step %1").arg(t2);
                bOpen = false;
                rig.client->endOperation();
            });
        });
        rig.client->run<int>(tick, outside);
        rig.client->readCard(false, true, [&](const CardReadResult &r) { card = r; });
        rig.client->run<int>(tick, outside);
        QTRY_VERIFY_WITH_TIMEOUT(card.has_value() && order.size() == 4, 30000);
        QCOMPARE(order, (QStringList{QStringLiteral("step 1"), QStringLiteral("step 2"), QStringLiteral("outside 3"),
                                     QStringLiteral("outside 4")}));
        QVERIFY(card->bRan);
        QCOMPARE(card->reading.CardID, QStringLiteral("12345678"));
        // The card query is the first command on the port just opened: one
        // version query proves the line in step before it.
        QCOMPARE(rig.sim.command(QStringLiteral("heard")).mid(3), QStringLiteral("VJ"));
        QTRY_VERIFY(!rig.client->busy());
    }

    // A front end that waits for its request is never held, even while a
    // step of its operation is out: it would wait for itself.
    void aWaitedRequestIsNeverHeld()
    {
        Rig rig;
        QVERIFY(rig.start());
        std::atomic<int> clock{0};
        const auto tick = [&clock](ReaderSession &) { return ++clock; };
        int iStep = 0;
        rig.client->beginOperation();
        rig.client->run<int>(tick, [&](int t) { iStep = t; });
        const int iWaited = rig.client->call<int>(tick);
        rig.client->endOperation();
        QCOMPARE(iStep, 1);
        QCOMPARE(iWaited, 2);
        QTRY_VERIFY(!rig.client->busy());
    }

    // A front end without a window waits, and still sees every line as it comes.
    void callWaitsWithItsSignalsLive()
    {
        Rig rig;
        QVERIFY(rig.start());
        bool bInside = true;
        int iLinesInside = 0;
        connect(rig.client.get(), &ReaderClient::logLine, this, [&] { iLinesInside += bInside ? 1 : 0; });
        const bool bOk = rig.client->call<bool>([](ReaderSession &session) {
            ReaderSettings settings;
            return session.read(settings, true);
        });
        bInside = false;
        QVERIFY(bOk);
        QVERIFY(iLinesInside > 10);
        QVERIFY(rig.lines.contains(QStringLiteral("Step 1.50 - GetVersion OK")));
    }

    void destroyed_data()
    {
        QTest::addColumn<bool>("bReading");
        QTest::newRow("idle") << false;
        QTest::newRow("during a read") << true;
    }
    void destroyed()
    {
        QFETCH(bool, bReading);
        Rig rig;
        QVERIFY(rig.start());
        QTRY_COMPARE(readerThreads(), 1); // a thread that has just ended may linger a moment
        if (bReading) {
            bool bStarted = false;
            connect(rig.client.get(), &ReaderClient::workProgress, this, [&] { bStarted = true; });
            rig.client->read(ReaderSettings(), false, [](const ReadResult &) { QFAIL("answered after destruction"); });
            QTRY_VERIFY_WITH_TIMEOUT(bStarted, 30000);
        }
        QElapsedTimer clock;
        clock.start();
        rig.client.reset();
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE(readerThreads(), 0);
        QCoreApplication::processEvents(); // nothing answers any more
        // The port was closed: a new client opens it again.
        ReaderClient again;
        const ConnectResult r = again.call<ConnectResult>(
            [](ReaderSession &session) { return session.openPort(QStringLiteral("COM1"), 19200); });
        QVERIFY2(r.ok(), qPrintable(r.szMessage));
    }
};

QTEST_GUILESS_MAIN(tst_ReaderClient)
#include "tst_reader_client.moc"
