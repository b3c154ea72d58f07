// SPDX-License-Identifier: Apache-2.0
#pragma once
// A scripted USB interface module on the HID library's simulation socket.
// Tests give it the reply to each request (whole, split, late, or none) and
// read back every request the component sent. It runs on its own thread, so
// it answers while the component's thread is blocked inside the library.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

class FakeHidModule
{
public:
    /// One piece of a reply, sent `delayMs` after the piece before it.
    struct Chunk {
        int delayMs = 0;
        QByteArray bytes;
    };
    using Reply = QList<Chunk>;
    /// Called on the module's thread with one request; returns the reply.
    using Handler = std::function<Reply(const QByteArray &request)>;

    explicit FakeHidModule(const QString &socketPath,
                           const QString &product = QStringLiteral("Brix7 USB Module Kavo"),
                           int vendorId = 0x2B17, int productId = 0x0005);
    ~FakeHidModule();

    bool start();
    /// Unplugs: the socket goes away and every connection is closed.
    void stop();
    QString socketPath() const { return m_socketPath; }

    /// Control requests are whole packets (code, length, data).
    void setControlHandler(Handler handler);
    /// Data requests end with CR (a Zelnet frame).
    void setDataHandler(Handler handler);
    /// Sends bytes nobody asked for, on the open connection.
    void push(bool bControl, const QByteArray &bytes);

    QList<QByteArray> controlRequests() const;
    QList<QByteArray> dataRequests() const;
    /// Every byte received on the data channel, framed or not.
    QByteArray dataBytes() const;
    void clearRequests();

    /// The direction byte answered to command 5 by the default handler.
    void setDirectionByte(quint8 bDirect) { m_directionByte = bDirect; }
    /// An interface module that ACKs everything and answers commands 4 and 5.
    Reply DefaultControlReply(const QByteArray &request) const;

    static Reply Now(const QByteArray &bytes) { return {Chunk{0, bytes}}; }
    static QByteArray Ack(const QByteArray &payload = {});
    static QByteArray Nak(quint8 bError);

private:
    struct Connection {
        int fd = -1;
        bool open = false;
        QByteArray inbound;  // partial report
        QByteArray control;  // partial control packet
        QByteArray data;     // partial data frame
    };
    struct Pending {
        std::chrono::steady_clock::time_point due;
        int fd;
        bool control;
        QByteArray bytes;
    };

    void run();
    void accept();
    bool readFrom(Connection &c);
    void onReport(Connection &c, const QByteArray &report);
    void schedule(int fd, bool bControl, const Reply &reply);
    void sendNow(int fd, quint8 reportId, const QByteArray &bytes);
    void flushDue();
    int pollTimeout() const;
    QByteArray description() const;

    QString m_socketPath;
    QString m_product;
    int m_vendorId;
    int m_productId;
    std::atomic<quint8> m_directionByte{0x01};

    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};

    mutable std::mutex m_mutex; // everything below
    Handler m_controlHandler;
    Handler m_dataHandler;
    std::vector<Connection> m_connections;
    std::vector<Pending> m_pending;
    QList<QByteArray> m_controlRequests;
    QList<QByteArray> m_dataRequests;
    QByteArray m_dataBytes;
    QList<QByteArray> m_pushes; // (bControl as first byte) + bytes
};
