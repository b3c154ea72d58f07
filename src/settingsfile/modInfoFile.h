// SPDX-License-Identifier: Apache-2.0
#pragma once
// The "[General]" settings file: user files, the program's state file and
// "Default.ini" share this one format. Files are written with CR LF line ends
// and replaced atomically; reading never fails on malformed content, only on a
// file that cannot be opened or is far too large to be a settings file.
#include <memory>
#include <optional>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include "reader/ReaderSettings.h"
#include "settingsfile/ConvertRow.h"

class QIODevice;

namespace modInfoFile {

/// Longest file OpenInfoFile accepts; a real settings file is a few KiB.
constexpr qint64 kMaxFileSize = 1024 * 1024;
/// Longer lines are ignored whole and reported: the writer's longest line
/// (a convert row with a 16-byte output) is under 60 bytes.
constexpr qsizetype kMaxLineLength = 256;

/// The exact bytes SaveInfoFile writes for this record, rows and auto-read flag.
/// Rows are numbered by the slot they go to (ConvertRows::SlotOf), so a
/// table with gaps keeps them. A row whose output holds a CR, which cannot
/// stand inside a line, is written without it and followed by
/// "ConvertHex(n)=" with the output's exact bytes; so is one holding an LF,
/// which the hexadecimal line then confirms. An entry whose raw bytes its row
/// cannot tell is followed by "ConvertRaw(n)=" with its eight type and ID
/// bytes.
QByteArray InfoFileText(const ReaderSettings &settings, const QVector<ConvertRow> &rows,
                        bool bAutoRead);

/// Writes the file at szPath, replacing it only once every byte is on disk: on
/// failure the previous file is left whole and *pszError says why.
bool SaveInfoFile(const QString &szPath, const ReaderSettings &settings,
                  const QVector<ConvertRow> &rows, bool bAutoRead, QString *pszError = nullptr);

/// Reads the file at szPath into settings: the 16 convert slots are emptied
/// first, every other field keeps its value unless a line of the section sets
/// it. *pAutoRead gets the file's "AutoRead=" value, std::nullopt when it has
/// none. On false the record is untouched and *pszError says why.
/// *pHasConvertTable tells whether the file holds a convert table at all
/// (a "ConvertCount=" or "Convert(n)=" line), for callers that merge a
/// partial file into a configuration.
bool OpenInfoFile(const QString &szPath, ReaderSettings &settings,
                  std::optional<bool> *pAutoRead = nullptr, QString *pszError = nullptr,
                  bool *pHasConvertTable = nullptr);

/// What a reading found besides the values: for callers that take a user's
/// file (write, diff, provisioning) and must tell a settings file from
/// anything else.
struct InfoFileFacts {
    std::optional<bool> AutoRead; ///< the "AutoRead=" value, when there is one
    bool bHasGeneral = false;      ///< a "[General]" header was found
    bool bHasConvertTable = false; ///< a "ConvertCount=" line or a "Convert(n)=" line of a slot 1-16
    QStringList UnknownKeys;       ///< keys of the section the format does not know, control characters named
    /// What makes the file unfit to load, each as "line 5: Language=abc: not
    /// a whole number; ...": a value that is no value of its kind (it leaves
    /// its field as it was), a value against its parameter's rule, a filter
    /// pair the reader would take otherwise, a text line that disagrees with
    /// its hexadecimal line or holds a line feed it does not confirm, a
    /// convert row short of fields, a count the table does not match, a last
    /// line without its line end, an overlong line. A value of its kind is
    /// in the record even when it breaks the rule.
    QStringList Errors;
    /// What was read around: "line 40: Convert(17) ignored: ...", a key
    /// before [General], a second [General], a line without "=", a repeated
    /// key, an unknown key, a value no choice offers ("line 3: Language=9:
    /// Language not found!").
    QStringList Warnings;
};

/// OpenInfoFile that reports what it found in *pFacts.
bool ReadInfoFile(const QString &szPath, ReaderSettings &settings, InfoFileFacts *pFacts,
                  QString *pszError = nullptr);

/// OpenInfoFile from a device open for reading, read to its end.
bool OpenInfoFile(QIODevice &device, ReaderSettings &settings,
                  std::optional<bool> *pAutoRead = nullptr, QString *pszError = nullptr,
                  bool *pHasConvertTable = nullptr);

/// The parse of OpenInfoFile on content already in memory; it cannot fail.
void ParseInfoText(const QByteArray &content, ReaderSettings &settings,
                   std::optional<bool> *pAutoRead = nullptr, bool *pHasConvertTable = nullptr);
/// ParseInfoText reporting every fact.
void ParseInfoText(const QByteArray &content, ReaderSettings &settings, InfoFileFacts &facts);

/// A finding of the facts ("line 5: Language=abc: ...") as "FILE:5: Language=abc: ...".
QString Located(const QString &szPath, const QString &szFinding);

/// The file opened for reading, nullptr (and *pszError) when it cannot be.
std::unique_ptr<QFile> OpenFile(const QString &szPath, QString *pszError = nullptr);

/// A file that replaces szPath on commit(), nullptr (and *pszError) when it
/// cannot be created.
std::unique_ptr<QSaveFile> CreateFile(const QString &szPath, QString *pszError = nullptr);

/// The program's own state file: the per-user configuration folder plus the
/// executable's base name and ".ini".
QString StateFilePath();

/// SaveInfoFile to StateFilePath(), creating its folder first.
bool SaveStateFile(const ReaderSettings &settings, const QVector<ConvertRow> &rows,
                   bool bAutoRead, QString *pszError = nullptr);

/// "Default.ini" next to the executable when it is there, else the installed
/// one in the data folder when that is there, else the path next to the
/// executable (so a failed open names where the file was expected).
QString DefaultIniPath();

} // namespace modInfoFile
