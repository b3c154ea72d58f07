// SPDX-License-Identifier: Apache-2.0
#pragma once
// A reply that a transaction stopped waiting for. Zelnet and interface-module
// replies name no request, so a late one would answer the next command on
// the line: that command first waits it out, and StaleReply tells when it
// has passed (whole, or by a quiet gap).
#include <functional>

#include <QByteArray>
#include <QtGlobal>

class StaleReply
{
public:
    enum class Kind {
        None,    ///< nothing outstanding
        Zelnet,  ///< a frame, STX .. CR
        Control, ///< an interface-module reply: status, count, count bytes
        Raw,     ///< bytes without an end (a dump, the rest of a reply): only quiet ends it
    };

    /// A wait gave up on its reply now.
    void Mark(Kind kind);
    void Forget() { m_kind = Kind::None; }
    bool Pending() const { return m_kind != Kind::None; }
    Kind kind() const { return m_kind; }
    /// Bytes arrived on the line (a notification without the bytes).
    void NoteArrival();
    /// Takes bytes that arrived; true once a whole stale reply has passed.
    bool Feed(const QByteArray &bytes);
    bool Passed() const { return m_bPassed; }
    /// Milliseconds until lGapMs will have passed since the later of Mark
    /// and the last arrival; 0 once they have.
    qint32 QuietLeft(qint32 lGapMs) const;
    /// Lets events run until passed() holds (it may feed bytes it reads
    /// itself) or QuietLeft(lGapMs) is 0.
    void WaitOut(qint32 lGapMs, const std::function<bool()> &passed);

private:
    Kind m_kind = Kind::None;
    quint32 m_dwSince = 0;
    quint32 m_dwLastArrival = 0;
    bool m_bPassed = false;
    bool m_bInFrame = false;  // Zelnet: an STX has passed
    QByteArray m_bHeader;     // Control: the bytes of the reply so far
};
