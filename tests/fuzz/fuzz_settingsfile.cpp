// SPDX-License-Identifier: Apache-2.0
// The settings file reader, the value check and the merge on arbitrary
// bytes. Whatever the check accepts must survive the file: written by the
// writer and read again it gives the same record, and the writer writes it
// the same way again, without a fault the reader finds in it. A record never
// differs from itself, and a merge either refuses the file (no [General], or
// a fault in it) and leaves the configuration alone, or keeps the
// configuration's table when the file holds none.
#include "FuzzTargets.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "SettingsCompare.h"
#include "session/SettingsDiff.h"
#include "session/SettingsMerge.h"
#include "session/ValueCheck.h"
#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"

namespace {

/// A configuration unlike the factory one, for the merge to lay files over.
ReaderSettings MergeBase()
{
    ReaderSettings base;
    base.Prefix = "P";
    base.Baudrate = 9600;
    base.CardInfo[0] = ConvertEntry{1, QStringLiteral("0A0B0C0D"), "first"};
    base.CardInfo[5] = ConvertEntry{5, QStringLiteral("0102030405"), QByteArray("\x01\r", 2)};
    return base;
}

void CheckNoSelfDifference(const ReaderSettings &s)
{
    const QVector<SettingDifference> diff = SettingsDiff::Between(s, s);
    FUZZ_CHECK(diff.isEmpty(), QStringLiteral("a record differs from itself in %1").arg(diff.value(0).key));
}

/// The record as a file can hold it: the file stores the convert table as
/// the window's list shows it, its empty slots left out, so an entry after
/// an empty slot comes back one slot earlier.
ReaderSettings AsListed(ReaderSettings s)
{
    s.CardInfo = ConvertRows::EntriesOf(ConvertRows::Of(s));
    return s;
}

void CheckRoundTrip(const ReaderSettings &read, const std::optional<bool> &autoRead)
{
    const ReaderSettings s = AsListed(read);
    const bool bAutoRead = autoRead.value_or(false);
    const QByteArray text = modInfoFile::InfoFileText(s, ConvertRows::Of(s), bAutoRead);
    ReaderSettings back;
    modInfoFile::InfoFileFacts facts;
    modInfoFile::ParseInfoText(text, back, facts);
    const QString field = firstDifference(s, back);
    FUZZ_CHECK(field.isEmpty(), QStringLiteral("%1 changed through the file").arg(field));
    FUZZ_CHECK(back == s, "the record compares unequal after the file");
    FUZZ_CHECK(SettingsDiff::Between(s, back).isEmpty(), "the diff sees a change through the file");
    FUZZ_CHECK(facts.AutoRead == std::optional<bool>(bAutoRead), "AutoRead changed through the file");
    FUZZ_CHECK(facts.UnknownKeys.isEmpty(),
               QStringLiteral("the writer wrote a key the reader does not know: %1")
                   .arg(facts.UnknownKeys.value(0)));
    // A value no choice offers is written as it is, and said again.
    const QStringList warnings = facts.Warnings.filter(QRegularExpression(QStringLiteral("(?<! not found!)$")));
    FUZZ_CHECK(facts.Errors.isEmpty() && warnings.isEmpty(),
               QStringLiteral("the reader finds fault with the written file: %1")
                   .arg((facts.Errors + warnings).value(0)));
    FUZZ_CHECK(modInfoFile::InfoFileText(back, ConvertRows::Of(back), bAutoRead) == text,
               "the file is written differently the second time");
}

void CheckMerge(const QByteArray &content)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("merge.txt"));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size(),
               "the scratch file could not be written");
    file.close();

    const ReaderSettings base = MergeBase();
    ReaderSettings merged = base;
    QString error;
    QStringList warnings;
    const bool bMerged = SettingsMerge::MergeFile(path, merged, &error, &warnings);

    ReaderSettings parsed = base;
    modInfoFile::InfoFileFacts facts;
    modInfoFile::ParseInfoText(content, parsed, facts);
    FUZZ_CHECK(bMerged == (facts.bHasGeneral && facts.Errors.isEmpty()),
               "the merge decides otherwise than the file's [General] and its errors");
    if (!bMerged) {
        FUZZ_CHECK(merged == base && firstDifference(merged, base).isEmpty(),
                   "a refused merge changed the configuration");
        FUZZ_CHECK(!error.isEmpty(), "a refused merge gave no reason");
        return;
    }
    FUZZ_CHECK(warnings.size() == facts.Warnings.size(),
               "the merge's warnings are not the file's");
    if (!facts.bHasConvertTable)
        FUZZ_CHECK(merged.CardInfo == base.CardInfo, "a file without a table changed the table");
}

} // namespace

int fuzz::SettingsFile(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    ReaderSettings s;
    modInfoFile::InfoFileFacts facts;
    modInfoFile::ParseInfoText(content, s, facts);
    CheckNoSelfDifference(s);
    // Accepted: what a merge would load and the check lets through to a reader.
    if (facts.Errors.isEmpty() && ValueCheck::Check(s).ok())
        CheckRoundTrip(s, facts.AutoRead);
    CheckMerge(content);
    return 0;
}
