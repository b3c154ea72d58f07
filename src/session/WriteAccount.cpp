// SPDX-License-Identifier: Apache-2.0
#include "session/WriteAccount.h"

#include <algorithm>

#include <QSet>

#include "reader/ParameterDescriptors.h"
#include "reader/RegisterCodecs.h"
#include "textenc/modByte.h"

using namespace RegisterCodecs;

namespace {

/// The n of "Filter_Start(n)"; 0 for a key without one.
int keyIndex(const QString &szKey)
{
    const qsizetype open = szKey.indexOf(QLatin1Char('('));
    // Without an opening parenthesis and a closing one at the very end, the key counts as having
    // no index.
    if (open < 0 || !szKey.endsWith(QLatin1Char(')')))
        return 0;
    // In "Convert(12)" the parenthesis is at 7 and the size is 11, so this takes 11 - 7 - 2 = 2
    // characters, "12". Text that is no number gives 0 from toInt, the same as a key without an
    // index.
    return szKey.mid(open + 1, szKey.size() - open - 2).toInt();
}

// The lCount consecutive addresses from lFirst on: run(10, 3) is 10, 11, 12, and a count of 0
// gives an empty list.
QList<qint32> run(qint32 lFirst, qint32 lCount)
{
    QList<qint32> registers;
    for (qint32 i = 0; i < lCount; ++i)
        registers.append(lFirst + i);
    return registers;
}

/// Every key of the diff, in the order of the file's lines.
const QStringList &allKeys()
{
    // Built once, on the first call. KeyOf searches this list from the front, so its order decides
    // which key is tried first.
    static const QStringList keys = [] {
        QStringList list;
        for (const ParameterId id : ParameterDescriptors::FileLineOrder()) {
            const ParameterDescriptor &d = ParameterDescriptors::of(id);
            // Filters and convert rows have one key per entry; for the other kinds n stays 0 and
            // the plain key is listed once.
            const qint32 n = d.Kind == ParameterKind::Filters || d.Kind == ParameterKind::Convert
                ? ParameterDescriptors::Entries(d)
                : 0;
            if (n == 0)
                list << QLatin1String(d.FileKey);
            for (qint32 i = 1; i <= n; ++i) {
                list << QStringLiteral("%1(%2)").arg(QLatin1String(d.FileKey)).arg(i);
                // A filter's two registers have a key each, so both are listed. The HexKey of
                // other kinds is left out, which makes KeyOf name such a parameter by its FileKey.
                if (d.Kind == ParameterKind::Filters)
                    list << QStringLiteral("%1(%2)").arg(QLatin1String(d.HexKey)).arg(i);
            }
        }
        return list;
    }();
    return keys;
}

QString hexByte(quint8 b) { return modByte::BytesToHex(QByteArray(1, static_cast<char>(b))); }

/// ": old -> new"; nothing where neither is known (a value an earlier
/// stopped write left unknown).
QString changeText(const SettingDifference &d)
{
    if (d.readerValue.isEmpty() && d.fileValue.isEmpty())
        return QString();
    return QStringLiteral(": %1 -> %2").arg(d.readerValue, d.fileValue);
}

} // namespace

// Finds the descriptor by key, then maps by kind: a filter key to one register, a convert key to
// its two areas, any other key to the descriptor's spans. Of and KeyOf both build on this mapping,
// so a change here moves the accounting and the read-back names together.
QList<qint32> WriteAccount::RegistersOf(const QString &szKey)
{
    const ParameterDescriptor *d = ParameterDescriptors::byFileKey(szKey);
    if (!d)
        return {};
    const int n = keyIndex(szKey);
    switch (d->Kind) {
    case ParameterKind::Filters: {
        // A key without an index arrives here with n = 0; it has to be turned away before n - 1 is
        // used as a position.
        if (n < 1 || n > FilterCount)
            return {};
        // Keys count from 1, filterRegister from 0: entry 3 asks for filterRegister(2). The
        // register after it belongs to the HexKey form of the same entry.
        const qint32 r = filterRegister(n - 1);
        return {szKey.startsWith(QLatin1String(d->HexKey)) ? r + 1 : r};
    }
    case ParameterKind::Convert:
        if (n < 1 || n > ConvertEntryCount)
            return {};
        // An entry lives in two separate areas, its type and ID bytes in one and its output string
        // in the other. Convert(3) starts 2 * ConvertEntrySize into the first and 2 *
        // StringFieldSize into the second.
        return run(RegConvertTable + ConvertEntrySize * (n - 1), ConvertEntrySize)
            + run(RegOutputStrings + StringFieldSize * (n - 1), StringFieldSize);
    default:
        break;
    }
    QList<qint32> registers;
    for (const RegisterSpan &span : d->Registers)
        registers += run(span.First, span.Count);
    return registers;
}

QString WriteAccount::KeyOf(qint32 lAddr)
{
    // Inverts RegistersOf by trying each key instead of keeping a second table, so the two
    // directions cannot drift apart. It rebuilds the register lists on each call.
    for (const QString &key : allKeys()) {
        if (RegistersOf(key).contains(lAddr))
            return key;
    }
    return QString();
}

WriteAccount WriteAccount::Of(const QVector<SettingDifference> &changes,
                              const QList<modBrix7::RegisterWrite> &journal)
{
    using Outcome = modBrix7::RegisterWrite::Outcome;
    // Holds addresses rather than journal positions, so the order of the journal does not matter
    // when a change is looked up.
    QSet<qint32> acknowledged;
    for (const modBrix7::RegisterWrite &w : journal) {
        if (w.outcome == Outcome::Acknowledged)
            acknowledged.insert(w.lAddr);
    }
    // The write runs register by register and stops at the first that was
    // not acknowledged: only the parameter holding that one can be half done.
    const modBrix7::RegisterWrite *stop =
        !journal.isEmpty() && journal.last().outcome != Outcome::Acknowledged ? &journal.last() : nullptr;
    WriteAccount account;
    // Each change goes into exactly one list, so total() equals the number of changes. Suppose 10
    // and 11 were acknowledged and the write stopped at 12, unanswered: a change on 10 is changed,
    // one on 11 and 12 is partial, one on 20 is notWritten. Had 12 never been sent, a change on 12
    // alone would be notWritten.
    for (const SettingDifference &change : changes) {
        const QList<qint32> registers = RegistersOf(change.key);
        // One acknowledged register is enough: a write sends just the registers whose bytes
        // change, so a convert entry with a new text alone has no ID registers in the journal.
        const bool bSent = std::any_of(registers.cbegin(), registers.cend(),
                                       [&](qint32 r) { return acknowledged.contains(r); });
        // An unanswered write may have reached its register; one never sent
        // cuts the parameter short only when part of it went before.
        if (stop && registers.contains(stop->lAddr) && (stop->outcome == Outcome::Unanswered || bSent))
            account.partial.append(change);
        else if (bSent)
            account.changed.append(change);
        else
            account.notWritten.append(change);
    }
    return account;
}

WriteAccount WriteAccount::Complete(const QVector<SettingDifference> &changes)
{
    // touched() is true here too when there are changes, so summary() would still say "partly
    // written"; its wording is for a write that stopped.
    WriteAccount account;
    account.changed = changes;
    return account;
}

QString WriteAccount::summary() const
{
    if (!touched())
        return QString();
    // Partial changes count in the total but not as having reached the reader: none changed, one
    // partial and two not written reads "0 of 3".
    return QStringLiteral("Reader partly written: %1 of %2 changes reached it; Read to check")
        .arg(changed.size())
        .arg(total());
}

QStringList WriteAccount::lines() const
{
    QStringList lines;
    for (const SettingDifference &d : changed)
        lines << QStringLiteral("Changed %1%2").arg(d.key, changeText(d));
    for (const SettingDifference &d : partial)
        lines << QStringLiteral("%1 may hold part of the change%2").arg(d.key, changeText(d));
    for (const SettingDifference &d : notWritten)
        lines << QStringLiteral("%1 not written%2").arg(d.key, changeText(d));
    // With no changes at all neither branch applies, and the list stays empty.
    if (touched())
        lines << summary();
    else if (total() > 0)
        lines << QStringLiteral("None of the %1 changes reached the reader: it holds what it held").arg(total());
    return lines;
}

bool ReadBack::differs(const QString &szKey) const
{
    return std::any_of(differences.cbegin(), differences.cend(),
                       [&](const SettingDifference &d) { return d.key == szKey; });
}

QStringList ReadBack::lines() const
{
    switch (status) {
    case Status::Agrees:
        return {QStringLiteral("Read back OK: the reader holds what was written")};
    case Status::Differs: {
        QStringList lines;
        for (const SettingDifference &d : differences)
            lines << QStringLiteral("Read back NG: %1: reader %2, written %3").arg(d.key, d.readerValue, d.fileValue);
        return lines;
    }
    case Status::NotRead:
        break;
    }
    return {QStringLiteral("Read back NG: %1; Read to check what the reader holds").arg(szError)};
}

ReadBack ReadBack::Compare(modBrix7 &module, const QByteArray &image, const ReaderSettings &target)
{
    // The status starts as NotRead, so each early return below only has to set szError.
    ReadBack result;
    RegisterImage registers{};
    QList<qint32> toWrite;
    // The copy below fills a fixed array of RegisterCount bytes and image.at(r) is indexed by
    // register, so any other size must stop here.
    if (image.size() != RegisterCount) {
        result.szError = QStringLiteral("%1 of %2 registers came back").arg(image.size()).arg(RegisterCount);
        return result;
    }
    std::copy(image.cbegin(), image.cend(), registers.begin());
    // Decoding starts from the target, so a field that DecodeImage leaves alone keeps its meant
    // value and does not show up as a difference.
    result.held = target;
    if (!module.DecodeImage(registers, result.held) || !module.RegistersToWrite(registers, target, toWrite)) {
        result.szError = QStringLiteral("the registers read back do not decode");
        return result;
    }
    // Named as the diff names them, with the values it shows; a register
    // the diff's forms hide (both read the same) is named by its bytes.
    const QVector<SettingDifference> shown = SettingsDiff::Between(result.held, target);
    // toWrite decides what differs; the settings diff only supplies the values to show.
    for (const qint32 r : std::as_const(toWrite)) {
        const QString key = WriteAccount::KeyOf(r);
        // Several registers may belong to one parameter, and the first one found reports it for
        // all of them.
        if (result.differs(key))
            continue;
        const auto it = std::find_if(shown.cbegin(), shown.cend(), [&](const SettingDifference &d) { return d.key == key; });
        result.differences.append(it != shown.cend()
                                      ? *it
                                      : SettingDifference{key, QStringLiteral("register %1 = %2").arg(r).arg(
                                                                   hexByte(quint8(image.at(r)))),
                                                          QStringLiteral("another byte")});
    }
    result.status = result.differences.isEmpty() ? Status::Agrees : Status::Differs;
    return result;
}
