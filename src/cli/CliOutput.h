// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where a command's data goes: standard output, checked on every write, or
// the target of -o.
#include <functional>

#include <QByteArray>
#include <QString>

/// Standard output with every write and flush checked. The first failure is
/// kept, so a command may go on printing and main() reports it once.
class StdOut
{
public:
    /// Writes bytes and flushes; false (and failed()) when either fails.
    bool write(const QByteArray &bytes);
    /// The text in the local encoding, then a line end.
    bool line(const QString &text);
    bool failed() const { return !m_szError.isEmpty(); }
    /// Why the first write failed ("No space left on device").
    QString errorString() const { return m_szError; }
    /// Called after each failed write, on the writing thread: a command that
    /// waits for events ends at once instead of printing into the void. An
    /// empty handler removes it.
    void setFailureHandler(std::function<void()> handler) { m_onFailure = std::move(handler); }

private:
    QString m_szError;
    std::function<void()> m_onFailure;
};

/// The process's one standard output.
StdOut &stdOut();

namespace OutputFile {

/// Whether -o names standard output ("-").
inline bool IsStdout(const QString &szPath) { return szPath == QLatin1String("-"); }

/// Whether -o may write to szPath: false (and *pszError) for a directory or
/// a socket, so a command refuses it before it touches the reader.
bool Usable(const QString &szPath, QString *pszError);

/// Writes bytes to szPath for -o. A regular file (or a new one, or a symlink
/// to one) is replaced atomically, so a failure leaves the old file as it
/// was; a device or a FIFO is written in place and never replaced; a
/// directory or a socket is refused. On failure *pszError says why and what
/// to do.
bool Write(const QString &szPath, const QByteArray &bytes, QString *pszError);

} // namespace OutputFile
