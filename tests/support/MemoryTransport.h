// SPDX-License-Identifier: Apache-2.0
#pragma once
// An in-memory transport for tests: records every byte written, lets a test
// feed bytes now or at a chosen time, and reports arrivals through its relay
// like a serial port would. Every setter is logged so tests can check order.
#include <functional>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "transport/clsIMScomm.h"
#include "transport/clsMSCommEvent.h"

// Keeps the state of a port in memory, with one side for the test and one for the code that uses
// clsIMScomm. Feeding bytes raises OnComm on the relay given to Attach, and that code then fetches
// them with CommInput. Its writes are kept with their times, and onWrite lets a test answer at
// once by calling feed or feedAt. The port must be open before bytes are fed, and Attach must come
// first if events are expected. Settings such as InputMode and RTSEnable are only stored and
// handed back.
class MemoryTransport : public QObject, public clsIMScomm
{
public:
    explicit MemoryTransport(const QStringList &ports = {QStringLiteral("MEM1")},
                             QObject *parent = nullptr);

    // --- The test's side ----------------------------------------------------
    /// Bytes arrive now (dropped while the port is closed); OnComm is raised.
    void feed(const QByteArray &bytes);
    /// Bytes arrive `ms` milliseconds from now.
    void feedAt(int ms, const QByteArray &bytes);
    /// Reports a port event other than data received.
    void raiseEvent(qint32 lCode);
    /// Runs for every CommOutput, after the bytes were recorded.
    std::function<void(const QByteArray &)> onWrite;

    // Joins the writes, so where one call ended is lost; writes() keeps one entry per CommOutput.
    QByteArray written() const { return m_written.join(); }
    QList<QByteArray> writes() const { return m_written; }
    /// Nanoseconds since creation at which each write happened.
    QList<qint64> writeTimes() const { return m_writeTimes; }
    // Milliseconds on the same clock that writeTimes() gives in nanoseconds, so divide those by
    // 1,000,000 to compare.
    qint64 elapsed() const { return m_clock.elapsed(); }
    // Clears bytes and times together, so that the same index in both still means the same write.
    // The clock runs on and calls is kept.
    void clearWrites();
    /// "name=value" of every setter called, in order.
    QStringList calls;
    // A test may change this list; the port queries read it on each call.
    QStringList ports;
    /// What CommEvent reports until the next feed.
    qint32 lastEvent = 0;

    // --- clsIMScomm ---------------------------------------------------------
    bool Break() const override { return m_bBreak; }
    void setBreak(bool v) override { log("Break", v); m_bBreak = v; }
    // Carrier detect, like CTS and DSR below, simply follows the open state.
    bool CDHolding() const override { return m_bOpen; }
    qint32 CommID() const override { return m_bOpen ? 7 : -1; }
    QString CommPort() const override { return m_szPort; }
    void setCommPort(const QString &v) override { log("CommPort", v); m_szPort = v; }
    bool CTSHolding() const override { return m_bOpen; }
    bool DSRHolding() const override { return m_bOpen; }
    bool DTREnable() const override { return m_bDTR; }
    void setDTREnable(bool v) override { log("DTREnable", v); m_bDTR = v; }
    bool EOFEnable() const override { return m_bEOF; }
    void setEOFEnable(bool v) override { log("EOFEnable", v); m_bEOF = v; }
    qint32 HandShaking() const override { return m_lHandShaking; }
    void setHandShaking(qint32 v) override { log("HandShaking", v); m_lHandShaking = v; }
    qint32 InBufferCount() const override { return qint32(m_in.size()); }
    void setInBufferCount(qint32 v) override;
    // Stored but not enforced: the input can grow past it.
    qint32 InBufferSize() const override { return m_lInBufferSize; }
    void setInBufferSize(qint32 v) override { log("InBufferSize", v); m_lInBufferSize = v; }
    QByteArray CommInput() override;
    qint32 InputLen() const override { return m_lInputLen; }
    void setInputLen(qint32 v) override { log("InputLen", v); m_lInputLen = v; }
    qint32 InputMode() const override { return m_lInputMode; }
    void setInputMode(qint32 v) override { log("InputMode", v); m_lInputMode = v; }
    bool NullDiscard() const override { return m_bNullDiscard; }
    void setNullDiscard(bool v) override { log("NullDiscard", v); m_bNullDiscard = v; }
    // CommOutput finishes within the call, so nothing is ever left waiting.
    qint32 OutBufferCount() const override { return 0; }
    void setOutBufferCount(qint32 v) override { log("OutBufferCount", v); }
    qint32 OutBufferSize() const override { return m_lOutBufferSize; }
    void setOutBufferSize(qint32 v) override { log("OutBufferSize", v); m_lOutBufferSize = v; }
    using clsIMScomm::CommOutput;
    void CommOutput(const QByteArray &data) override;
    QString ParityReplace() const override { return m_szParityReplace; }
    void setParityReplace(const QString &v) override { log("ParityReplace", v); m_szParityReplace = v; }
    bool PortOpen() const override { return m_bOpen; }
    void setPortOpen(bool v) override;
    // Only stored: feed raises OnComm once for each chunk that is not empty, whatever the
    // threshold.
    qint32 RThreshold() const override { return m_lRThreshold; }
    void setRThreshold(qint32 v) override { log("RThreshold", v); m_lRThreshold = v; }
    bool RTSEnable() const override { return m_bRTS; }
    void setRTSEnable(bool v) override { log("RTSEnable", v); m_bRTS = v; }
    QString Settings() const override { return m_szSettings; }
    void setSettings(const QString &v) override;
    qint32 SThreshold() const override { return m_lSThreshold; }
    void setSThreshold(qint32 v) override { log("SThreshold", v); m_lSThreshold = v; }
    qint32 CommEvent() const override { return lastEvent; }
    bool IsMyCommPort(const QString &name) override { return ports.contains(name); }
    qint32 NumberOfCommPorts() override { return qint32(ports.size()); }
    // Indexes start at 0; one outside the list gives an empty string.
    QString EnumCommPort(qint32 i) override { return i >= 0 && i < ports.size() ? ports.at(i) : QString(); }
    QString EnumCommPortEx(qint32 i) override;
    bool IsPS2Port() const override { return false; }
    // The first argument is not used. A later call replaces the relay, and a null one turns events
    // off.
    void Attach(QObject *, clsMSCommEvent *oMSCommEvent) override { m_relay = oMSCommEvent; }

private:
    // The setters call this before they store the value. A bool is written as 1 or 0, so opening
    // gives "PortOpen=1".
    template <typename T> void log(const char *name, const T &v)
    {
        calls << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(v);
    }

    // Becomes null when the relay is deleted, which feed and raiseEvent check for before raising.
    QPointer<clsMSCommEvent> m_relay;
    QElapsedTimer m_clock;
    QByteArray m_in;
    QList<QByteArray> m_written;
    QList<qint64> m_writeTimes;
    bool m_bOpen = false;
    bool m_bBreak = false;
    bool m_bDTR = false;
    bool m_bRTS = false;
    bool m_bEOF = false;
    bool m_bNullDiscard = false;
    qint32 m_lHandShaking = 0;
    qint32 m_lInBufferSize = 1024;
    qint32 m_lOutBufferSize = 512;
    // At 0, CommInput hands over everything that has arrived.
    qint32 m_lInputLen = 0;
    qint32 m_lInputMode = 0;
    qint32 m_lRThreshold = 0;
    qint32 m_lSThreshold = 0;
    QString m_szParityReplace;
    QString m_szPort;
    // Holds commas from the start, as setSettings takes the part after the speed from here.
    QString m_szSettings = QStringLiteral("9600,N,8,1");
};
