#pragma once
// The control channel of "brix-sim --hid" on standard input and output. It
// knows the lines that concern the interface module and passes every other
// line to the reader's own control commands, so a test drives both alike.
#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class HidControlLines : public QObject
{
    Q_OBJECT
public:
    /// A handler answers a line with its reply, or with a null text when the
    /// line is not its own.
    using Handler = std::function<QString(const QString &line)>;

    HidControlLines(Handler moduleLines, Handler readerLines, QObject *parent = nullptr);
    ~HidControlLines() override;

signals:
    /// Standard input has ended.
    void closed();

private:
    void onReadable();

    Handler m_moduleLines;
    Handler m_readerLines;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_pending;
};
