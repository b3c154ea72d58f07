// SPDX-License-Identifier: Apache-2.0
#include "session/ConfigurationWrite.h"

#include <QDateTime>

#include "session/BackupFolder.h"
#include "session/ReaderSession.h"
#include "session/SettingsMerge.h"

namespace {

ConfigurationWrite::Result resultOf(ReaderSession::WriteResult result)
{
    switch (result) {
    case ReaderSession::WriteResult::Written:
        return ConfigurationWrite::Result::Written;
    case ReaderSession::WriteResult::Refused:
        return ConfigurationWrite::Result::Refused;
    case ReaderSession::WriteResult::Failed:
        break;
    }
    return ConfigurationWrite::Result::Failed;
}

} // namespace

ConfigurationWrite::ConfigurationWrite(ReaderSession &session, QString szBackupFolder, QString szUnit, Verify verify)
    : m_session(session), m_szBackupFolder(std::move(szBackupFolder)), m_szUnit(std::move(szUnit)), m_verify(verify)
{
}

ConfigurationWrite::Result ConfigurationWrite::finish(ReaderSession::WriteResult result, const ReaderSettings &written)
{
    const Result mine = resultOf(result);
    if (mine == Result::Failed)
        m_account = WriteAccount::Of(m_changes, m_session.writeJournal());
    if (mine != Result::Written)
        return mine;
    m_account = WriteAccount::Complete(m_changes);
    if (m_verify == Verify::None)
        return mine;
    m_readBack = m_verify == Verify::Registers ? m_session.readBackWritten(written) : m_session.readBack(written);
    for (const QString &line : m_readBack.lines())
        m_session.log(line);
    switch (m_readBack.status) {
    case ReadBack::Status::Agrees:
        return Result::Written;
    case ReadBack::Status::Differs:
        // What the reader did not keep did not change on it, whatever it answered.
        m_account = WriteAccount();
        for (const SettingDifference &d : std::as_const(m_changes))
            (m_readBack.differs(d.key) ? m_account.notWritten : m_account.changed).append(d);
        return Result::Differs;
    case ReadBack::Status::NotRead:
        break;
    }
    return Result::NotReadBack;
}

ConfigurationWrite::Result ConfigurationWrite::prepare(const ReaderSettings &target, const ReaderSettings &current)
{
    m_changes = SettingsDiff::Between(current, target);
    m_account = WriteAccount();
    m_account.notWritten = m_changes; // until the write sends them
    m_report = m_session.check(target);
    if (!m_report.ok())
        return Result::Refused;
    if (m_szBackupFolder.isEmpty())
        return Result::Written;
    m_szBackupPath = BackupFolder::Save(m_szBackupFolder, current, m_szUnit, QDateTime::currentDateTimeUtc(),
                                        &m_szError);
    if (m_szBackupPath.isEmpty())
        return Result::NotBackedUp;
    // Among the write's own lines, before them: where to find what it replaced.
    m_session.log(QStringLiteral("Backup %1 OK").arg(m_szBackupPath));
    return Result::Written;
}

ConfigurationWrite::Result ConfigurationWrite::write(ReaderSettings &target, const ReaderSettings &current,
                                                     bool bQuick)
{
    if (const Result ready = prepare(target, current); ready != Result::Written)
        return ready;
    return finish(bQuick ? m_session.writeChanges(target, current, &m_report) : m_session.write(target, false, &m_report),
                  target);
}

ConfigurationWrite::Result ConfigurationWrite::writeDefaults(const QString &szPath, const ReaderSettings &current,
                                                             ReaderSettings &written, bool bQuick)
{
    // The procedure loads the file itself; loaded here first, it can be
    // checked and compared before anything is saved or written.
    // One that does not load is left to the procedure, which says so in its
    // own line and writes nothing.
    ReaderSettings defaults = written;
    if (SettingsMerge::MergeFile(szPath, defaults, &m_szError)) {
        if (const Result ready = prepare(defaults, current); ready != Result::Written)
            return ready;
    }
    return finish(m_session.writeDefaults(szPath, written, bQuick, &m_report, &m_szError), written);
}
