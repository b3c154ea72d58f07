// SPDX-License-Identifier: Apache-2.0
// check FILE: a settings file parsed and value-checked as write would do it,
// with no reader and no port; every problem is listed with its line.
#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "reader/ParameterDescriptors.h"
#include "session/SettingsMerge.h"
#include "session/ValueCheck.h"
#include "settingsfile/modInfoFile.h"
#include "textenc/Latin1.h"

namespace {

struct Problem {
    int line = 0; ///< 0: the file as a whole
    bool bError = true;
    QString message;
};

/// The line of each key the file sets ("Baudrate", "Convert(3)"), in
/// upper case; the first one counts.
QMap<QString, int> keyLines(const QString &path)
{
    QMap<QString, int> lines;
    const std::unique_ptr<QFile> file = modInfoFile::OpenFile(path);
    if (!file)
        return lines;
    const QList<QByteArray> content = file->read(modInfoFile::kMaxFileSize).split('\n');
    for (int i = 0; i < content.size(); ++i) {
        const qsizetype lEq = content[i].indexOf('=');
        const QString key = textenc::fromBytes(content[i].left(lEq).trimmed()).toUpper();
        if (lEq > 0 && !lines.contains(key))
            lines.insert(key, i + 1);
    }
    return lines;
}

/// The key a value check message starts with: "Language=300: ...",
/// "Convert(3): ...".
QString keyOf(const QString &message)
{
    const qsizetype lEnd = message.indexOf(QRegularExpression(QStringLiteral("[=:]")));
    return lEnd < 0 ? QString() : message.left(lEnd).toUpper();
}

/// One parameter's value from the file, on a record that holds the
/// defaults otherwise: what the value check says about it alone.
ReaderSettings isolated(const ParameterDescriptor &d, const ReaderSettings &file)
{
    ReaderSettings one;
    switch (d.Kind) {
    case ParameterKind::Number: one.*d.Number = file.*d.Number; break;
    case ParameterKind::FlagWord:
    case ParameterKind::FlagDigit: one.*d.Flag = file.*d.Flag; break;
    case ParameterKind::Text: one.*d.Text = file.*d.Text; break;
    case ParameterKind::Filters: one.CardFilter = file.CardFilter; break;
    case ParameterKind::Convert: one.CardInfo = file.CardInfo; break;
    }
    return one;
}

/// The value check's errors, each on the line of the parameter it is about.
/// A parameter the file leaves out is not the file's problem; its warnings
/// (a value no choice offers) the file's reader gives with their lines.
QList<Problem> valueProblems(const ReaderSettings &file, const QMap<QString, int> &lines)
{
    const ValueReport base = ValueCheck::Check(ReaderSettings());
    QList<Problem> problems;
    for (const ParameterId id : ParameterDescriptors::FileLineOrder()) {
        const ParameterDescriptor &d = ParameterDescriptors::of(id);
        const int keyLine = lines.value(QString::fromLatin1(d.FileKey).toUpper());
        const ValueReport report = ValueCheck::Check(isolated(d, file));
        for (const QString &error : report.Errors) {
            // Table entries name themselves ("Convert(3): ..."), and so their line.
            const int line = lines.value(keyOf(error), keyLine);
            if (!base.Errors.contains(error) && line > 0)
                problems.append({line, true, error});
        }
    }
    return problems;
}

void printProblems(const QString &path, QList<Problem> problems, bool bJson)
{
    std::stable_sort(problems.begin(), problems.end(), [](const Problem &a, const Problem &b) { return a.line < b.line; });
    if (bJson) {
        QJsonArray list;
        for (const Problem &p : problems)
            list.append(QJsonObject{{"line", p.line}, {"severity", p.bError ? "error" : "warning"}, {"message", p.message}});
        const bool ok = std::none_of(problems.cbegin(), problems.cend(), [](const Problem &p) { return p.bError; });
        stdOut().write(QJsonDocument(QJsonObject{{"file", path}, {"ok", ok}, {"problems", list}}).toJson());
        return;
    }
    for (const Problem &p : problems) {
        const QString where = p.line > 0 ? QStringLiteral("%1:%2").arg(path).arg(p.line) : path;
        stdOut().line(QStringLiteral("%1: %2: %3").arg(where, p.bError ? QStringLiteral("error") : QStringLiteral("warning"), p.message));
    }
}

/// "line 5: Language=300: ..." as a problem on line 5.
Problem numbered(const QString &finding, bool bError)
{
    static const QRegularExpression line(QStringLiteral("^line (\\d+): "));
    const QRegularExpressionMatch match = line.match(finding);
    if (!match.hasMatch())
        return {0, bError, finding};
    return {match.captured(1).toInt(), bError, finding.mid(match.capturedLength())};
}

/// What the file's reader and the value check find in the file, each with
/// its line.
QList<Problem> fileProblems(const QString &path)
{
    ReaderSettings settings;
    modInfoFile::InfoFileFacts facts;
    QString error;
    if (!modInfoFile::ReadInfoFile(path, settings, &facts, &error))
        return {{0, true, error}};
    // The same refusal write gives, from the one place that words it.
    if (!facts.bHasGeneral && !SettingsMerge::CheckFile(path, &error))
        return {{0, true, error}};
    QList<Problem> problems;
    for (const QString &finding : facts.Errors)
        problems.append(numbered(finding, true));
    for (const QString &finding : facts.Warnings)
        problems.append(numbered(finding, false));
    // A value the reader refused may stand in the record: the check would
    // only say it again.
    if (facts.Errors.isEmpty())
        problems += valueProblems(settings, keyLines(path));
    return problems;
}

} // namespace

int cmdCheck(CliSession &s, const QStringList &args)
{
    if (args.size() != 1)
        return ::usageError(QStringLiteral("check takes one settings file"), s.options().command);
    if (int rc = ExitUsage; emptyFileArgument(args[0], s.options().command, &rc))
        return rc;
    const QString path = args[0];
    const QList<Problem> problems = fileProblems(path);
    printProblems(path, problems, s.options().json);
    const int errors = int(std::count_if(problems.cbegin(), problems.cend(), [](const Problem &p) { return p.bError; }));
    if (errors == 0) {
        s.log().message(QStringLiteral("Check %1 OK").arg(path));
        return ExitOk;
    }
    s.log().error(QStringLiteral("Check %1 NG: %2 error(s); write would refuse it").arg(path).arg(errors));
    return ExitFailed;
}
