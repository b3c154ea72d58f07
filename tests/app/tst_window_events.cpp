// SPDX-License-Identifier: Apache-2.0
// The order of events as the window shows it, now that the reader runs on a
// thread of its own: what the reader sends during an operation is echoed
// where it arrived, and the automatic card read follows the line end once,
// 100 ms later, only when no operation runs, and a card read asked for
// during a Write waits for it.
#include <optional>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "SimReaderProcess.h"
#include "WindowRig.h"
#include "session/ReaderClient.h"

namespace {
constexpr int kWait = 20000; // wide: sanitizer builds and small CI machines

void ClickBox(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

qsizetype IndexContaining(const QStringList &lines, const QString &text)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(text))
            return i;
    }
    return -1;
}
} // namespace

class tst_WindowEvents : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    SimReaderProcess m_sim;

    std::unique_ptr<WindowRig> connected()
    {
        auto rig = std::make_unique<WindowRig>(QStringList{QStringLiteral("LABCHECK")});
        rig->autoScan();
        return rig;
    }
    /// Reads register by register, presenting the card once the read has
    /// come to the ID filters; the number of lines the view held then, -1
    /// when the card was not presented.
    qsizetype readPresentingCard(WindowRig &rig, int iType, const QString &szID)
    {
        ClickBox(rig.child<QCheckBox>("chkQuickMode")); // off: register by register
        qsizetype iLinesWhenPresented = -1;
        const qsizetype iBefore = rig.messages().size();
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (IndexContaining(rig.messages().mid(iBefore), QStringLiteral("GetCardFilter")) < 0)
                return;
            watch.stop();
            iLinesWhenPresented = m_sim.presentCard(iType, szID) ? rig.messages().size() : -1;
        });
        watch.start();
        rig.click("cmdShowBrix7");
        return iLinesWhenPresented;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetup"));
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toLocal8Bit());
        qputenv("PLEXIO_SIM", QFile::encodeName(m_dir.filePath("none.sock")));
        QVERIFY2(m_sim.start({"--no-pace"}), qPrintable(m_sim.errorString()));
        SimReaderProcess::exposePorts({&m_sim});
    }
    void cleanup() { QVERIFY(m_sim.removeCard()); }

    // Presented in the middle of a register-by-register read, the card's
    // line shows among the step lines of the registers read meanwhile, not
    // after the read.
    void cardLineDuringARegisterReadIsEchoedWhereItArrived()
    {
        auto rig = connected();
        const qsizetype iLinesWhenPresented = readPresentingCard(*rig, 2, QStringLiteral("11223344"));
        const QStringList lines = rig->messages();
        const qsizetype iEcho = IndexContaining(lines, QStringLiteral("11223344<CR>"));
        const qsizetype iEnd = lines.lastIndexOf(QStringLiteral("Get Device Information OK"));
        const QString szAround = QStringLiteral("presented at %1, echoed at %2, read ended at %3:\n%4")
                                     .arg(iLinesWhenPresented).arg(iEcho).arg(iEnd)
                                     .arg(lines.mid(iLinesWhenPresented - 2).join(QLatin1Char('\n')));
        QVERIFY2(iLinesWhenPresented > 0 && iEcho >= iLinesWhenPresented - 1 && iEcho < iEnd, qPrintable(szAround));
        QVERIFY2(lines.mid(iEcho + 1, iEnd - iEcho - 1).filter(QStringLiteral("Step ")).size() > 2,
                 qPrintable(szAround));
    }

    void autoReadOnceAfterTheLineEndAndOnlyWhenIdle()
    {
        auto rig = connected();
        auto *timer = rig->child<QTimer>("TimerAutoRead");
        QLineEdit *id = rig->child<QLineEdit>("txtOutputID");
        ClickBox(rig->child<QCheckBox>("chkAutoRead"));
        QElapsedTimer clock;
        clock.start();
        qint64 lLineEnd = -1;
        QList<qint64> fired;
        QList<bool> firedBusy; // whether an operation ran when it fired
        connect(&rig->window->client(), &ReaderClient::packetReceived, this,
                [&](const QString &, qint16 iEnd) { lLineEnd = iEnd == 10 || iEnd == 13 ? clock.elapsed() : lLineEnd; });
        connect(&rig->window->client(), &ReaderClient::charReceived, this,
                [&](quint8 b) { lLineEnd = b == 10 || b == 13 ? clock.elapsed() : lLineEnd; });
        connect(timer, &QTimer::timeout, this, [&] {
            fired << clock.elapsed();
            firedBusy << rig->window->busy();
        });

        QVERIFY(rig->child<QCheckBox>("chkAutoRead")->isChecked());
        QVERIFY(m_sim.presentCard(4, QStringLiteral("04112233445566")));
        QTRY_COMPARE_WITH_TIMEOUT(id->text(), QStringLiteral("04112233445566"), kWait);
        QTest::qWait(300); // no second read follows
        QCOMPARE(fired.size(), 1);
        QVERIFY2(fired.first() - lLineEnd >= 90, qPrintable(QString::number(fired.first() - lLineEnd)));

        // During an operation the timer may fire, but no card is read.
        QVERIFY(m_sim.removeCard());
        fired.clear();
        firedBusy.clear();
        QVERIFY(readPresentingCard(*rig, 4, QStringLiteral("04AABBCCDDEEFF")) > 0);
        QTest::qWait(300);
        QCOMPARE(fired.size(), 1);
        // Read only when it fired after the read had ended.
        QCOMPARE(id->text() == QStringLiteral("04AABBCCDDEEFF"), !firedBusy.first());
    }

    // A card read asked for during a Write, the way a front end asks for it,
    // waits for the Write: it reaches the reader after the Write's last
    // command and answers after the Write's result. The automatic one, which
    // runs only when no operation does, then runs too; the window's own
    // AutoRead timer, firing during the Write, reads nothing.
    void cardReadDuringAWriteFollowsItsLastCommand_data()
    {
        QTest::addColumn<bool>("bAutomatic");
        QTest::newRow("automatic") << true;
        QTest::newRow("on demand") << false;
    }
    void cardReadDuringAWriteFollowsItsLastCommand()
    {
        QFETCH(bool, bAutomatic);
        auto rig = connected();
        rig->click("cmdShowBrix7");
        auto *autoRead = rig->child<QCheckBox>("chkAutoRead");
        if (!autoRead->isChecked())
            ClickBox(autoRead);
        auto *quick = rig->child<QCheckBox>("chkQuickMode");
        if (quick->isChecked())
            ClickBox(quick); // off: every register, long enough to ask in
        bool bFiredDuringWrite = false;
        connect(rig->child<QTimer>("TimerAutoRead"), &QTimer::timeout, this,
                [&] { bFiredDuringWrite = bFiredDuringWrite || rig->window->busy(); });
        ReaderClient &client = rig->window->client();
        bool bAskedDuringWrite = false;
        qsizetype iWritesWhenAsked = -1;
        std::optional<CardReadResult> card;
        bool bAnsweredAfterWrite = false;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (IndexContaining(rig->messages(), QStringLiteral("SetPostfix OK")) < 0)
                return;
            watch.stop();
            if (!m_sim.presentCard(2, QStringLiteral("55667788")))
                return;
            bAskedDuringWrite = rig->window->busy() && !rig->logged(QStringLiteral("Write OK"));
            iWritesWhenAsked = m_sim.command(QStringLiteral("heard")).mid(3).count(QLatin1Char('C'));
            client.readCard(false, bAutomatic, [&](const CardReadResult &r) {
                card = r;
                bAnsweredAfterWrite = rig->logged(QStringLiteral("Write OK"));
            });
        });
        QVERIFY(m_sim.setFault(QStringLiteral("delay=2"))); // a Write of a few seconds
        QVERIFY(m_sim.commandOk(QStringLiteral("clear-heard")));
        watch.start();
        rig->click("cmdApply"); // waits for the card read too: the window stays busy until it answers
        QVERIFY(m_sim.setFault(QStringLiteral("delay=2"), false));
        QVERIFY2(bAskedDuringWrite && rig->logged(QStringLiteral("Write OK")), qPrintable(rig->viewText()));
        QVERIFY(bFiredDuringWrite);
        const QString heard = m_sim.command(QStringLiteral("heard")).mid(3);
        const qsizetype iFirstWrite = heard.indexOf(QLatin1Char('C'));
        const qsizetype iLastWrite = heard.lastIndexOf(QLatin1Char('C'));
        const qsizetype iQuery = heard.indexOf(QLatin1Char('J'), iFirstWrite);
        const QString szHeard = QStringLiteral("%1 writes when asked: %2").arg(iWritesWhenAsked).arg(heard);
        QVERIFY2(iFirstWrite >= 0 && iWritesWhenAsked < heard.count(QLatin1Char('C')), qPrintable(szHeard));
        QVERIFY2(iQuery > iLastWrite, qPrintable(szHeard));
        QTRY_VERIFY_WITH_TIMEOUT(card.has_value(), kWait);
        QVERIFY(bAnsweredAfterWrite);
        QVERIFY(card->bRan);
        QCOMPARE(card->reading.status, modBrix7::CardReading::Status::Card);
        QCOMPARE(card->reading.CardID, QStringLiteral("55667788"));
    }
};

QTEST_MAIN(tst_WindowEvents)
#include "tst_window_events.moc"
