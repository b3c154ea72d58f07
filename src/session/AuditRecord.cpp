// SPDX-License-Identifier: Apache-2.0
#include "session/AuditRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

// Turns one operation's record into a compact JSON object ending in a line feed, the form
// AuditLog::append writes to the log. The common fields go in first, even when their text is
// empty; the file, the exit code and the change lists follow only when the record has them.
QByteArray AuditRecord::JsonLine() const
{
    QJsonObject o{
        {"time", time.toUTC().toString(Qt::ISODateWithMs)},
        {"command", command},
        {"port", port},
        {"device", device},
        {"port_identity", portIdentity},
        {"product", product},
        {"serial", serial},
        {"version", version},
        {"result", bOk ? "OK" : "FAIL"},
        {"reason", reason},
    };
    if (!file.isEmpty())
        o.insert("file", file);
    // An exit code of 0 is written; only a negative one, the default -1, leaves the key out.
    if (iExitCode >= 0)
        o.insert("exit", iExitCode);
    // A write that changed nothing still gets three empty arrays, which tells it apart from an
    // operation that writes no configuration.
    if (bWrite) {
        const auto list = [](const QVector<SettingDifference> &differences) {
            QJsonArray array;
            for (const SettingDifference &d : differences)
                array.append(SettingsDiff::ToJson(d, QStringLiteral("old"), QStringLiteral("new")));
            return array;
        };
        o.insert("changes", list(changes));
        o.insert("partial", list(partial));
        o.insert("not_written", list(notWritten));
        o.insert("backup", backup);
    }
    // Compact: a line feed inside a record would split it in two.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}
