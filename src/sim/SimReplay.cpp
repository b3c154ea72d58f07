// SPDX-License-Identifier: Apache-2.0
#include "SimReplay.h"

#include <QFile>
#include <QRegularExpression>

#include "textenc/ControlNames.h"

namespace {

// Loads a recorded trace and then plays its reader's side against a live host. load feeds the
// lines to parseLine, which collects requests and replies per port, and keeps the exchanges of one
// chosen port. receive gathers host bytes and compares them with the next expected request; a full
// match moves the position on and hands the exchange to answer, which emits the reply chunks. A
// mismatch goes to diverge, after which receive ignores its input. load belongs before the first
// receive, because it does not reset the position, the gathered bytes or the diverged flag.
constexpr char kHeader[] = "brix-trace 1";

/// "12.345" (milliseconds with up to three decimals) -> microseconds.
bool parseStamp(const QString &text, qint64 *pMicros)
{
    // Negative or non-numeric stamps are refused. "12.345" becomes 12345; rounding rather than
    // truncating keeps a product such as 12344.999 from losing a microsecond.
    bool ok = false;
    const double ms = text.toDouble(&ok);
    if (!ok || ms < 0)
        return false;
    *pMicros = qRound64(ms * 1000.0);
    return true;
}

// An empty token list fails too, so no exchange ever holds an empty request; receive relies on
// this to consume at least one byte per match. On failure pBytes may already hold the earlier
// tokens.
bool parseHex(const QStringList &tokens, QByteArray *pBytes)
{
    for (const QString &token : tokens) {
        bool ok = false;
        const uint b = token.toUInt(&ok, 16);
        if (!ok || token.size() != 2)
            return false;
        pBytes->append(char(b));
    }
    return !pBytes->isEmpty();
}

QString shown(const QByteArray &bytes)
{
    return textenc::bracketed(bytes.left(40)) + (bytes.size() > 40 ? QStringLiteral("...") : QString());
}

} // namespace

SimReplay::SimReplay(QObject *parent) : QObject(parent) {}

// The reference points into m_ports and may dangle once another port is appended, so parseLine
// fetches it anew for each line.
SimReplay::PortLines &SimReplay::portLines(const QString &szName)
{
    for (PortLines &p : m_ports) {
        if (p.szName == szName)
            return p;
    }
    m_ports.append(PortLines{szName, {}, 0, -1, 0});
    return m_ports.last();
}

bool SimReplay::parseLine(const QString &szLine, int iLine, QString *pszError)
{
    // Everything from the first "#" on is dropped, so a line holding only a remark counts as blank
    // and is accepted.
    const QString szRecord = szLine.section(QLatin1Char('#'), 0, 0).trimmed();
    if (szRecord.isEmpty())
        return true;
    const QStringList tokens = szRecord.split(QRegularExpression(QStringLiteral("\\s+")));
    qint64 lMicros = 0;
    const auto bad = [&](const QString &szWhat) {
        *pszError = QStringLiteral("line %1: %2").arg(iLine).arg(szWhat);
        return false;
    };
    if (tokens.size() < 4 || !parseStamp(tokens.at(0), &lMicros))
        return bad(QStringLiteral("expected TIME PORT KIND ..."));
    PortLines &port = portLines(tokens.at(1));
    const QString &szKind = tokens.at(2);
    if (szKind == QLatin1String("settings")) {
        // "-": the port had none; its requests are then heard at any speed.
        port.baud = tokens.at(3).section(QLatin1Char(','), 0, 0).toInt();
        return true;
    }
    if (szKind == QLatin1String("ctrl"))
        return true; // a HID module's control channel: a pseudo-terminal has none
    if (szKind != QLatin1String("data"))
        return bad(QStringLiteral("unknown kind \"%1\"").arg(szKind));
    QByteArray bytes;
    const QString &szDir = tokens.at(3);
    if ((szDir != QLatin1String(">") && szDir != QLatin1String("<")) || !parseHex(tokens.mid(4), &bytes))
        return bad(QStringLiteral("expected > or < and bytes in hex"));
    if (szDir == QLatin1String(">")) {
        // The speed is copied into the exchange, so a later settings line affects only the
        // requests after it.
        port.exchanges.append(Exchange{port.baud, bytes, {}, iLine});
        port.requestMicros = lMicros;
    } else if (port.requestMicros >= 0) {
        // Input before the first request has nothing to answer; it is left out.
        port.exchanges.last().reply.append(Chunk{lMicros - port.requestMicros, bytes});
        if (port.firstReplyLine == 0)
            port.firstReplyLine = iLine;
    }
    return true;
}

bool SimReplay::load(const QString &szPath, const QString &szPort, QString *pszError)
{
    QFile file(szPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *pszError = QStringLiteral("cannot read the trace %1: %2").arg(szPath, file.errorString());
        return false;
    }
    if (file.readLine().trimmed() != kHeader) {
        *pszError = QStringLiteral("%1 is no wire trace: its first line is not \"%2\"").arg(szPath, kHeader);
        return false;
    }
    m_ports.clear();
    for (int iLine = 2; !file.atEnd(); ++iLine) {
        QString szWhy;
        if (!parseLine(QString::fromLatin1(file.readLine()), iLine, &szWhy)) {
            *pszError = QStringLiteral("%1: %2").arg(szPath, szWhy);
            return false;
        }
    }
    const PortLines *chosen = nullptr;
    for (const PortLines &p : m_ports) {
        // Line numbers run through the whole file, so the smallest firstReplyLine marks the port
        // that answered first, whatever the order of m_ports.
        if (szPort.isEmpty() ? p.firstReplyLine > 0 && (!chosen || p.firstReplyLine < chosen->firstReplyLine)
                             : p.szName == szPort)
            chosen = &p;
    }
    // A named port can be present with only settings or ctrl lines, hence the second test.
    if (!chosen || chosen->exchanges.isEmpty()) {
        *pszError = szPort.isEmpty() ? QStringLiteral("%1 holds no reply to replay").arg(szPath)
                                     : QStringLiteral("%1 holds no request on %2").arg(szPath, szPort);
        return false;
    }
    // chosen points into m_ports, so its data must be copied out before the list is cleared.
    m_szPort = chosen->szName;
    m_exchanges = chosen->exchanges;
    m_ports.clear();
    return true;
}

void SimReplay::receive(const QByteArray &bytes, int lineSpeed)
{
    if (m_bDiverged)
        return;
    // Zero stands for any speed. It is also used past the last exchange, so that case falls
    // through to the loop below and is reported there.
    const int iTraced = m_iNext < m_exchanges.size() ? m_exchanges.at(m_iNext).baud : 0;
    if (iTraced != 0 && lineSpeed != iTraced) {
        diverge(QStringLiteral("request %1 (%2) comes at %3 baud, traced at %4 (line %5)")
                    .arg(m_iNext + 1)
                    .arg(shown(bytes))
                    .arg(lineSpeed)
                    .arg(iTraced)
                    .arg(m_exchanges.at(m_iNext).line));
        return;
    }
    // Host bytes may arrive split or joined: a part of a request waits in m_heard for the rest,
    // and two requests in one block are answered in turn by the loop.
    m_heard += bytes;
    while (!m_heard.isEmpty() && !m_bDiverged) {
        if (m_iNext >= m_exchanges.size()) {
            diverge(QStringLiteral("request %1 (%2) comes after the last one of the trace")
                        .arg(m_iNext + 1)
                        .arg(shown(m_heard)));
            return;
        }
        const Exchange &next = m_exchanges.at(m_iNext);
        if (next.request.startsWith(m_heard) && m_heard.size() < next.request.size())
            return; // the rest of it is still on its way
        if (!m_heard.startsWith(next.request)) {
            diverge(QStringLiteral("request %1 differs from the trace (line %2): heard %3, traced %4")
                        .arg(m_iNext + 1)
                        .arg(next.line)
                        .arg(shown(m_heard), shown(next.request)));
            return;
        }
        m_heard.remove(0, next.request.size());
        // The count moves before the reply is emitted, so a slot on output that asks answered()
        // already sees this request included.
        ++m_iNext;
        answer(next);
    }
}

void SimReplay::answer(const Exchange &exchange)
{
    // Each pause counts from the chunk before, so the delays are rounded as
    // a running total and never drift.
    qint64 lSentMs = 0;
    for (const Chunk &chunk : exchange.reply) {
        // Delays of 1400, 2800 and 4200 µs fall due at 1, 3 and 4 ms and give pauses of 1, 2 and
        // 1. Rounding each 1400 µs gap alone would add up to only 3 ms.
        const qint64 lDueMs = (chunk.delayMicros + 500) / 1000;
        emit output(chunk.bytes, int(qMax<qint64>(0, lDueMs - lSentMs)));
        // A chunk stamped earlier than its predecessor gets a pause of 0, and the total never runs
        // backwards.
        lSentMs = qMax(lSentMs, lDueMs);
    }
}

void SimReplay::diverge(const QString &szWhy)
{
    // Set before the signal goes out; it ends the loop in receive and blocks later calls, so
    // diverged is emitted once.
    m_bDiverged = true;
    m_heard.clear();
    emit diverged(szWhy);
}
