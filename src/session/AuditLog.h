// SPDX-License-Identifier: Apache-2.0
#pragma once
// The audit trail's file: records appended, never rewritten. Several runs
// (one per provisioning port, or a station's parallel readers) may append
// to the same file at once, and a run killed in the middle of a record, or
// a disk that filled up, leaves at worst one broken line that the next
// record does not run into.
#include <QString>

struct AuditRecord;

class AuditLog
{
public:
    AuditLog() = default;
    ~AuditLog();
    AuditLog(const AuditLog &) = delete;
    AuditLog &operator=(const AuditLog &) = delete;

    /// Opens (or creates) szPath for appending; false and *pszError (what
    /// happened and what to do) when it cannot be, before any reader is touched.
    bool open(const QString &szPath, QString *pszError);
    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_szPath; }

    /// Appends the record in one write, under an exclusive lock of the file;
    /// false and *pszError when the record did not reach the file whole.
    bool append(const AuditRecord &record, QString *pszError) const;

private:
    /// Whether the file ends in the middle of a line (a torn record).
    bool endsInsideLine() const;

    int m_fd = -1;
    QString m_szPath;
};
