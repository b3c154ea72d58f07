// SPDX-License-Identifier: Apache-2.0
#pragma once
// The simulated USB device's side of the simulation socket: listens on a
// Unix socket path, describes the device to every connection, and carries
// the data and control channels (as HID reports) for the one connection
// that opened the device. A later open takes the device over.
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class HidSocketServer : public QObject
{
    Q_OBJECT
public:
    /// What the device tells a host that connects.
    struct Identity {
        int vendorId = 0x2B17;
        int productId = 0x0005;
        QByteArray manufacturer;
        QByteArray product;
        QByteArray serialNumber;
    };

    explicit HidSocketServer(const Identity &identity, QObject *parent = nullptr);
    ~HidSocketServer() override;

    /// Listens at path (a stale socket file there is replaced); false with the reason.
    bool listen(const QString &path, QString *error);
    /// Unplugs: stops listening, drops every connection, removes the socket file.
    void close();
    bool isListening() const { return m_listenFd >= 0; }
    /// A host has the device open.
    bool hostAttached() const;
    /// While on, the reports of the host that has the device open stay
    /// unread in its socket, as a device that does not take them: the
    /// host's writes stall once the socket is full.
    void setHoldingWrites(bool on);

    void sendData(const QByteArray &bytes) { send(0x01, bytes); }
    void sendControl(const QByteArray &bytes) { send(0x02, bytes); }

signals:
    void dataReceived(const QByteArray &bytes);
    void controlReceived(const QByteArray &bytes);
    void hostOpened();
    void hostClosed();

private:
    struct Connection;

    void onAcceptable();
    void onReadable(Connection *connection);
    void onWritable(Connection *connection);
    void handleReport(Connection *connection, const QByteArray &report);
    void queue(Connection *connection, const QByteArray &bytes);
    void drop(Connection *connection);
    void send(quint8 reportId, const QByteArray &bytes);
    QByteArray description() const;

    Identity m_identity;
    QString m_path;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_acceptNotifier;
    std::vector<std::unique_ptr<Connection>> m_connections;
    Connection *m_open = nullptr;
    bool m_holdingWrites = false;
};
