// SPDX-License-Identifier: Apache-2.0
#include "session/WireTrace.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <mutex>

#include "hid/Plexio.h"
#include "protocol/ucCOMM.h"
#include "textenc/ControlNames.h"

class WireTrace::Sink
{
public:
    explicit Sink(const QString &szPath) : m_file(szPath) {}

    /// Opens the file and writes the header; a device that takes the open
    /// but no data (a full disk, /dev/full) fails here, not in the run.
    bool open(const QString &szWho, QString *pszError)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            *pszError = QStringLiteral("Cannot write the trace %1: %2; choose a file in a folder you may write to")
                            .arg(m_file.fileName(), m_file.errorString());
            return false;
        }
        m_clock.start();
        write(QStringLiteral("brix-trace 1"));
        write(QStringLiteral("# %1, started %2")
                  .arg(szWho, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
        if (failure().isEmpty())
            return true;
        *pszError = QStringLiteral("Cannot write the trace %1: %2; free some disk space or choose another file")
                        .arg(m_file.fileName(), failure());
        return false;
    }
    qint64 micros() const { return m_clock.nsecsElapsed() / 1000; }
    /// Writes one line whole, so lines of engines on other threads never mix.
    /// After a failed write nothing more is written: a line after a gap
    /// would replay as if the gap's bytes never crossed the wire.
    void write(const QString &szLine)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_file.isOpen() || !m_failure.isEmpty())
            return;
        const QByteArray bLine = szLine.toLatin1() + '\n';
        if (m_file.write(bLine) != bLine.size() || !m_file.flush())
            m_failure = m_file.errorString();
    }
    QString failure() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_failure;
    }
    void close()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_file.close();
    }

private:
    mutable std::mutex m_mutex;
    QFile m_file;
    QElapsedTimer m_clock;
    QString m_failure; ///< the system's word on the first write that failed
};

namespace {

std::mutex g_activeMutex;
std::weak_ptr<WireTrace::Sink> g_active; // the trace engines set up now write to

std::shared_ptr<WireTrace::Sink> activeSink()
{
    const std::lock_guard<std::mutex> lock(g_activeMutex);
    return g_active.lock();
}

/// One engine's side of the trace: it writes a settings line whenever the
/// port or its settings differ from those of the engine's last line.
class Tap
{
public:
    Tap(std::shared_ptr<WireTrace::Sink> sink, const ucCOMM &engine)
        : m_sink(std::move(sink)), m_engine(engine)
    {
    }
    void record(WireTrace::Channel channel, bool bIsInput, const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        const qint64 lMicros = m_sink->micros();
        const QString szShown = m_engine.CommPort(); // a HID port with its device: "HID1 (...)"
        QString szSettings = m_engine.Settings();
        if (szSettings.isEmpty())
            szSettings = QStringLiteral("-");
        if (szShown != m_szShown || szSettings != m_szSettings) {
            m_szShown = szShown;
            m_szSettings = szSettings;
            // The name is one field; every line keeps its fields.
            m_szPort = szShown.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
            if (m_szPort.isEmpty())
                m_szPort = QStringLiteral("-");
            m_sink->write(WireTrace::SettingsLine(lMicros, m_szPort, szSettings, szShown));
        }
        m_sink->write(WireTrace::BytesLine(lMicros, m_szPort, channel, bIsInput, bytes));
    }

private:
    std::shared_ptr<WireTrace::Sink> m_sink;
    const ucCOMM &m_engine;
    QString m_szShown;    ///< the engine's name of the port, as last recorded
    QString m_szPort;     ///< ... as the lines give it
    QString m_szSettings;
};

QString stamp(qint64 lMicros)
{
    return QStringLiteral("%1.%2").arg(lMicros / 1000).arg(lMicros % 1000, 3, 10, QLatin1Char('0'));
}

/// The bytes as a person reads them: printable ASCII as it is, control
/// characters by name, anything else as a dot. Only a reading aid; the hex
/// is the record.
QString readable(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto b = quint8(c);
        if (b < 0x20)
            text += textenc::bracketed(QByteArray(1, c));
        else if (b < 0x7F)
            text += QLatin1Char(c);
        else
            text += QLatin1Char('.');
    }
    return text;
}

} // namespace

WireTrace::WireTrace() = default;

WireTrace::~WireTrace()
{
    if (!m_sink)
        return;
    {
        const std::lock_guard<std::mutex> lock(g_activeMutex);
        if (g_active.lock() == m_sink)
            g_active.reset();
    }
    m_sink->close();
}

bool WireTrace::open(const QString &szPath, const QString &szWho, QString *pszError)
{
    auto sink = std::make_shared<Sink>(szPath);
    if (!sink->open(szWho, pszError))
        return false;
    m_sink = sink;
    const std::lock_guard<std::mutex> lock(g_activeMutex);
    g_active = m_sink;
    return true;
}

QString WireTrace::failure() const
{
    return m_sink ? m_sink->failure() : QString();
}

void WireTrace::Attach(ucCOMM &engine)
{
    std::shared_ptr<Sink> sink = activeSink();
    if (!sink)
        return;
    // Direct: the bytes are recorded on the engine's own thread, in the order
    // the engine saw them, while its port and settings still hold.
    auto tap = std::make_shared<Tap>(sink, engine);
    QObject::connect(&engine, &ucCOMM::OnMonitorData, &engine,
                     [tap](bool bIsInput, const QByteArray &bytes) { tap->record(Channel::Data, bIsInput, bytes); },
                     Qt::DirectConnection);
    // The HID components the engine's transports drive are its descendants;
    // their control channels bypass the engine.
    for (Plexio *hid : engine.findChildren<Plexio *>()) {
        QObject::connect(hid, &Plexio::OnControlData, &engine,
                         [tap](bool bIsInput, const QByteArray &bytes) { tap->record(Channel::Control, bIsInput, bytes); },
                         Qt::DirectConnection);
    }
}

QString WireTrace::SettingsLine(qint64 lMicros, const QString &szPort, const QString &szSettings,
                                const QString &szShown)
{
    return QStringLiteral("%1 %2 settings %3 # %4").arg(stamp(lMicros), szPort, szSettings, szShown);
}

QString WireTrace::BytesLine(qint64 lMicros, const QString &szPort, Channel channel, bool bIsInput,
                             const QByteArray &bytes)
{
    return QStringLiteral("%1 %2 %3 %4 %5 # %6")
        .arg(stamp(lMicros), szPort, channel == Channel::Data ? QLatin1String("data") : QLatin1String("ctrl"),
             bIsInput ? QLatin1String("<") : QLatin1String(">"),
             QString::fromLatin1(bytes.toHex(' ').toUpper()), readable(bytes));
}
