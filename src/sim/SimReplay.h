// SPDX-License-Identifier: Apache-2.0
#pragma once
// A reader that answers as a traced one did (brix-sim --replay): each request
// the host sends is matched, in order, against the requests of a wire trace
// (docs/wire-trace.md), and gets the reply the traced reader gave, chunk by
// chunk, each after its recorded delay. A request at another line speed than
// the traced one is not heard, as with a real UART. A request that differs
// from the trace's next one, or comes after its last, is reported once
// (diverged) and the replay falls silent: it cannot know what the traced
// reader would have said.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class SimReplay : public QObject
{
    Q_OBJECT
public:
    /// One chunk of a reply, delayMicros after its request was written.
    struct Chunk {
        qint64 delayMicros = 0;
        QByteArray bytes;
    };
    /// A request as the host wrote it, at its line speed, and what came back.
    struct Exchange {
        int baud = 0;
        QByteArray request;
        QList<Chunk> reply;
        int line = 0; ///< of the request in the trace, for messages
    };

    explicit SimReplay(QObject *parent = nullptr);

    /// Reads the trace. szPort picks the port to replay; empty takes the
    /// first one that answered. false with *pszError on a file that is no
    /// trace, a malformed line, or no request on that port.
    bool load(const QString &szPath, const QString &szPort, QString *pszError);
    QString port() const { return m_szPort; }
    const QList<Exchange> &exchanges() const { return m_exchanges; }

    /// Bytes the host wrote while its line was at lineSpeed bits a second.
    void receive(const QByteArray &bytes, int lineSpeed);
    /// How many requests have been answered so far.
    int answered() const { return m_iNext; }

signals:
    /// Bytes for the line, after pauseMs of silence counted from the request
    /// or from the chunk before it (PtyLink::send).
    void output(const QByteArray &bytes, int pauseMs);
    /// The host left the trace; nothing more is answered.
    void diverged(const QString &szWhy);

private:
    bool parseLine(const QString &szLine, int iLine, QString *pszError);
    void answer(const Exchange &exchange);
    void diverge(const QString &szWhy);

    QString m_szPort;
    QList<Exchange> m_exchanges;
    int m_iNext = 0;
    QByteArray m_heard;      ///< host bytes not yet matched
    bool m_bDiverged = false;
    // While loading: every port's lines, the wanted one picked at the end.
    struct PortLines {
        QString szName;
        QList<Exchange> exchanges;
        int baud = 0;
        qint64 requestMicros = -1;
        int firstReplyLine = 0; ///< 0: it never answered
    };
    QList<PortLines> m_ports;
    PortLines &portLines(const QString &szName);
};
