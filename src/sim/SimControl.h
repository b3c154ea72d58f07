// SPDX-License-Identifier: Apache-2.0
#pragma once
// The control commands of the simulated reader, one line in, one reply line
// out ("OK ..." or "ERR ..."). Link-level commands (baud, quit) are passed on
// as signals, so every front end of the reader accepts the same lines.
#include <QObject>
#include <QString>

class SimReader;

class SimControl : public QObject
{
    Q_OBJECT
public:
    explicit SimControl(SimReader &reader, QObject *parent = nullptr);

    /// Runs one control line and returns its reply line (without line end).
    QString execute(const QString &line);

    /// 1024 hexadecimal digits -> 512 register bytes; false when malformed.
    /// Whitespace is ignored, so register files may be laid out freely.
    static bool parseRegisterHex(const QString &text, QByteArray *registers);

signals:
    void baudRequested(int baud);
    void quitRequested();

private:
    QString card(const QStringList &args);
    QString fault(const QStringList &args);
    QString getRegister(const QStringList &args) const;
    QString setRegister(const QStringList &args);
    QString registers() const;
    QString load(const QStringList &args);
    QString writes() const;
    QString baud(const QStringList &args);

    SimReader &m_reader;
};
