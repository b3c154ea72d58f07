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

ConfigurationWrite::ConfigurationWrite(ReaderSession &session, QString szBackupFolder, QString szUnit)
    : m_session(session), m_szBackupFolder(std::move(szBackupFolder)), m_szUnit(std::move(szUnit))
{
}

ConfigurationWrite::Result ConfigurationWrite::prepare(const ReaderSettings &target, const ReaderSettings &current)
{
    m_changes = SettingsDiff::Between(current, target);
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
    return resultOf(bQuick ? m_session.writeChanges(target, current, &m_report)
                           : m_session.write(target, false, &m_report));
}

ConfigurationWrite::Result ConfigurationWrite::writeDefaults(const QString &szPath, const ReaderSettings &current,
                                                             ReaderSettings &written, bool bQuick)
{
    // The procedure loads the file itself; loaded here first, it can be
    // checked and compared before anything is saved or written.
    ReaderSettings defaults = written;
    if (!SettingsMerge::MergeFile(szPath, defaults, &m_szError))
        return Result::Refused;
    if (const Result ready = prepare(defaults, current); ready != Result::Written)
        return ready;
    return resultOf(m_session.writeDefaults(szPath, written, bQuick, &m_report, &m_szError));
}
