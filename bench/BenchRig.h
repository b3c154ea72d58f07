// SPDX-License-Identifier: Apache-2.0
#pragma once
// One engine on one simulated reader, the way the window sets it up
// (CommandInterval 8 ms, frame mode), with the reader module bound to it and
// a ledger of the traffic. Measures one operation into one table row.
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "BenchTable.h"
#include "reader/modBrix7.h"

class Plexio;
class WireLedger;
class clsPlexComm;
class ucCOMM;

class BenchRig
{
public:
    BenchRig();
    ~BenchRig();

    /// Opens the pseudo-terminal at lBaud as COM1; false with why.
    bool openSerial(const QString &szPtyPath, QString *why, qint32 lBaud = 19200);
    /// Opens the first HID device of the merged port list (PLEXIO_SIM must
    /// name the module's socket). The HID adapter is attached here when the
    /// engine has none of its own, or when szLibraryDir names the folder of
    /// another libplexio.so to use.
    bool openHid(QString *why, const QString &szLibraryDir = QString());

    ucCOMM &engine() { return *m_engine; }
    modBrix7 &brix() { return m_brix; }
    WireLedger &ledger() { return *m_ledger; }

    /// Times work() against the wire limit of the traffic it caused, three
    /// times; the row shows the run with the median ratio. prepare() runs
    /// untimed before each run.
    BenchRow measureTime(const QString &szName, const std::function<bool()> &work,
                         const std::function<void()> &prepare = {});
    /// The rows of an operation measured beside the floor client: each run
    /// of the engine is followed by the floor client replaying the frames
    /// it wrote (prepare() runs before each of both), on the same reader.
    /// The first row sets the engine against the wire limit, its target the
    /// floor's own ratio x 1.02; the second (szFloorName) sets it against
    /// the floor. Serial only.
    struct Paired {
        BenchRow wire;
        BenchRow floor;
        qint32 shortGaps = 0; ///< of the engine, over every run
        qint32 gaps = 0;
        double shortestGapMs = 0;
    };
    Paired measureWithFloor(const QString &szName, const QString &szFloorName, const std::function<bool()> &work,
                            const std::function<void()> &prepare = {});

    /// CPU seconds of this process over wall seconds while work() runs;
    /// work() returns whether the wait ran as set up.
    static BenchRow measureCpu(const QString &szName, const std::function<bool()> &work);
    /// The worst lateness of a 10 ms timer while work() runs, against 20 ms:
    /// how long the user interface may wait for its turn during an operation.
    static BenchRow measureLatency(const QString &szName, const std::function<bool()> &work);

    /// Lets pending events run for ms milliseconds without spinning.
    static void settle(int ms);

private:
    struct Run {
        bool ok = false;
        double seconds = 0;
        double limit = 0;
        QString traffic;
    };

    struct FloorRun {
        bool ok = false;
        double seconds = 0;
        QString why;
    };

    void createEngine();
    Run timeOnce(const std::function<bool()> &work);
    /// The floor client on this rig's pseudo-terminal, the engine's port
    /// closed meanwhile (it holds the line exclusively).
    FloorRun runFloor(const QList<QByteArray> &frames);
    QString failureText() const;

    // The engine refers to the HID adapter, so it goes first.
    std::unique_ptr<Plexio> m_plexio;
    std::unique_ptr<clsPlexComm> m_plexComm;
    std::unique_ptr<ucCOMM> m_engine;
    std::unique_ptr<WireLedger> m_ledger;
    modBrix7 m_brix;
    QStringList m_ngLines;
    QString m_szPort;
    QString m_szPtyPath;
    qint32 m_lBaud = 19200;
};
