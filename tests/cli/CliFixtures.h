// SPDX-License-Identifier: Apache-2.0
#pragma once
// Small fixtures the command-line tests share: a settings file that changes
// nearly every field, the canonical form of a settings text, and file helpers.
#include <memory>
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include "reader/ReaderSettings.h"
#include "settingsfile/modInfoFile.h"

namespace clifixture {

/// Lines joined with CR LF, as the tool writes its files.
inline QByteArray crlf(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

/// A configuration unlike the factory one: numbers, switches, three filters,
/// strings with control characters and commas, and three convert entries
/// (one output exactly 16 bytes long). Filters it leaves out keep the
/// reader's values.
inline QByteArray changedConfiguration()
{
    return crlf({
        "[General]", "FileVersion=1.1", "Baudrate=9600", "Language=2", "TagFrequency=1",
        "UsbInterface=0", "KeyboardOutput=False", "BuzzerEnabled=False", "CardIDNumericSystem=0",
        "CardIDNumericSequence=0", "EMCardIDNumericSequence=0",
        "Filter_Start(1)=2", "Filter_Length(1)=4", "Filter_Start(3)=3", "Filter_Length(3)=5",
        "Filter_Start(10)=1", "Filter_Length(10)=6",
        "Prefix=[A", "PrefixHex=5B410D", "Postfix=x,y", "PostfixHex=782C79",
        "OnRemove=\tBYE", "OnRemoveHex=09425945",
        "Delimiter=2", "DisplayCardType=True", "CardSNConvert=True", "UseRightKeypad=True",
        "ConvertCount=3",
        "Convert(1)=+[1K ],04A3B2C1      ,OPEN,DOOR",
        "Convert(2)=+[EM ],123456789A    ,EM\tTAB",
        "Convert(3)=+[DSF],04112233445566,sixteen-bytes-16",
        "AutoRead=0", "IDWithoutLeadingZeros=1",
    });
}

/// The settings text the tool would write for `text` loaded on top of `base`
/// (both settings-file texts); equal canonical forms mean equal records.
inline QByteArray canonical(const QByteArray &text, const QByteArray &base = QByteArray())
{
    ReaderSettings settings;
    if (!base.isEmpty())
        modInfoFile::ParseInfoText(base, settings);
    modInfoFile::ParseInfoText(text, settings);
    return modInfoFile::InfoFileText(settings, ConvertRows::Of(settings), false);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// 512 seeded random register bytes.
inline QByteArray randomRegisters(quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(512, '\0');
    for (char &b : bytes)
        b = static_cast<char>(rng.bounded(256));
    return bytes;
}

/// The simulator's "load" command for a register image.
inline QString loadCommand(const QByteArray &registers)
{
    return QStringLiteral("load ") + QString::fromLatin1(registers.toHex().toUpper());
}

/// The hex dump brix-cli prints: 32 lines of 16 bytes.
inline QByteArray hexDump(const QByteArray &registers)
{
    QByteArray text;
    for (int row = 0; row < registers.size(); row += 16)
        text += registers.mid(row, 16).toHex(' ').toUpper() + '\n';
    return text;
}

/// A pseudo-terminal: a child's stderr, where the test reads what a user
/// would see, or a port of the machine, where it reads what was sent to it.
class Terminal
{
public:
    Terminal() : m_fd(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_fd >= 0 && ::grantpt(m_fd) == 0 && ::unlockpt(m_fd) == 0) {
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
            m_slave = QString::fromLocal8Bit(::ptsname(m_fd));
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            // Drained as it comes, so a full terminal never stops the child.
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
        }
    }
    ~Terminal()
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QString slavePath() const { return m_slave; }
    QByteArray text()
    {
        drain();
        return m_text;
    }

private:
    void drain()
    {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0)
            m_text.append(buf, n);
    }
    int m_fd;
    QString m_slave;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_text;
};

} // namespace clifixture
