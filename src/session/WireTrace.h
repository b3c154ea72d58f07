// SPDX-License-Identifier: Apache-2.0
#pragma once
// A wire trace: every byte an engine exchanges with a reader, both ways, time
// stamped, with the port and its settings, in a text file a technician can
// send in and brix-sim --replay can answer from. The format is described in
// docs/wire-trace.md.
//
// A front end holds one WireTrace for the run (brix-cli --trace, brix-setup
// --trace); while it is open, every engine that EngineSetup::Apply sets up is
// recorded into it. Engines may run on any thread, several at once
// (provision --all): each line is written whole under a lock, and flushed, so
// a trace stays readable up to the last byte even when the program is killed.
#include <memory>

#include <QByteArray>
#include <QString>

class ucCOMM;

class WireTrace
{
public:
    /// The channel of a line: the data stream (serial, or a HID device's
    /// data channel) or a HID interface module's control channel.
    enum class Channel { Data, Control };

    WireTrace();
    /// Closes the trace; engines still alive stop writing to it.
    ~WireTrace();
    WireTrace(const WireTrace &) = delete;
    WireTrace &operator=(const WireTrace &) = delete;

    /// Creates (or empties) szPath and makes this the trace every engine set
    /// up from now on writes to. szWho names the program and its command for
    /// the header. false and *pszError when the file cannot be written,
    /// also when it opens but refuses the header (a full disk, /dev/full).
    bool open(const QString &szPath, const QString &szWho, QString *pszError);
    bool isOpen() const { return m_sink != nullptr; }
    /// Why the trace stopped short, in the system's words ("No space left on
    /// device"): a write failed during the run and the lines from then on are
    /// missing. Empty while every line got written.
    QString failure() const;

    /// Records the engine's traffic in the open trace, if there is one.
    /// EngineSetup::Apply calls it for every engine.
    static void Attach(ucCOMM &engine);

    /// The text of one line (without its line end); lMicros since the start,
    /// szPort the port's bare name ("HID1"), szShown as the engine shows it.
    static QString SettingsLine(qint64 lMicros, const QString &szPort, const QString &szSettings,
                                const QString &szShown);
    static QString BytesLine(qint64 lMicros, const QString &szPort, Channel channel, bool bIsInput,
                             const QByteArray &bytes);

    class Sink; // the file, its clock and its lock; shared with the engines' taps

private:
    std::shared_ptr<Sink> m_sink;
};
