#pragma once
// A reply on one HID channel that a transaction stopped waiting for. Zelnet
// and module replies name no request, so a late one would answer the next
// command on the channel: that command first waits it out (HIDStaleReply
// tells when it has passed) and discards it.
#include <QByteArray>
#include <QtGlobal>

class HIDStaleReply
{
public:
    enum class Kind {
        None,    ///< nothing outstanding
        Zelnet,  ///< a frame, STX .. CR
        Control, ///< a module reply: status, count, count bytes
        Raw,     ///< bytes without an end (a dump, the rest of a reply): only quiet ends it
    };

    /// A wait gave up on its reply now.
    void Mark(Kind kind);
    void Forget() { m_kind = Kind::None; }
    bool Pending() const { return m_kind != Kind::None; }
    /// Bytes arrived on the channel (the library's notification).
    void NoteArrival();
    /// Takes drained bytes; true once a whole stale reply has passed.
    bool Feed(const QByteArray &bytes);
    /// Milliseconds until lGapMs will have passed since the later of Mark
    /// and the last arrival; 0 once they have.
    qint32 QuietLeft(qint32 lGapMs) const;

private:
    Kind m_kind = Kind::None;
    quint32 m_dwSince = 0;
    quint32 m_dwLastArrival = 0;
    bool m_bInFrame = false;  // Zelnet: an STX has passed
    QByteArray m_bHeader;     // Control: the bytes of the reply so far
};
