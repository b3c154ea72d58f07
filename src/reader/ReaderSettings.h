// SPDX-License-Identifier: Apache-2.0
#pragma once
// One complete reader configuration and its parts, as value types.
// Booleans are plain bool here; Bool16 converts where the 0 / -1 form of a
// 16-bit boolean crosses a boundary. A default-constructed ReaderSettings holds
// the factory values, which is what a reader with erased registers reads as.
#include <array>
#include <utility>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

/// Card type codes, in their fixed order.
enum class CardType : qint32 {
    Mifare1K = 1,
    Mifare4K = 2,
    UltraLight = 3,
    DESFire = 4,
    EM125K = 5,
    Unrecognised = 240,
    Empty = 255,
};

namespace Bool16 {
inline qint16 from(bool b) { return b ? qint16(-1) : qint16(0); }
inline bool to(qint16 v) { return v != 0; }
} // namespace Bool16

/// One row of the card-ID convert table.
struct ConvertEntry {
    ConvertEntry() = default;
    ConvertEntry(qint32 lCardType, QString szCardID, QByteArray szOutput = QByteArray(),
                 QByteArray bRaw = QByteArray())
        : CardType(lCardType), CardID(std::move(szCardID)), Output(std::move(szOutput)), Raw(std::move(bRaw))
    {
    }

    qint32 CardType = 255;  ///< code of ::CardType; 255 empty slot, 240 unrecognised
    QString CardID;         ///< upper-case hexadecimal text
    QByteArray Output;      ///< byte string sent instead of the ID
    /// The eight type and ID bytes as the reader holds them, kept only where
    /// CardType and CardID do not tell them (a type byte the system does not
    /// know, bytes after the ID that are not 0x00), so that what was read is
    /// written back unchanged. Used only while it still decodes to CardType
    /// and CardID (RegisterCodecs::rawHolds): an edit of either replaces it.
    QByteArray Raw;

    /// The ID as the reader stores it: blanks around it trimmed. A settings
    /// file pads IDs to 14 characters; the padding writes no byte, so it
    /// never makes two entries differ.
    QString StoredID() const { return CardID.trimmed(); }

    /// Compares the stored ID: the quick write, the diff and the settings
    /// file's round trip agree on what counts as unchanged. The raw bytes
    /// count: an entry that writes other bytes is another entry.
    bool operator==(const ConvertEntry &o) const
    {
        return CardType == o.CardType && StoredID() == o.StoredID() && Output == o.Output && Raw == o.Raw;
    }
    bool operator!=(const ConvertEntry &o) const { return !(*this == o); }
};

/// One ID filter: a range of digit positions (Start counted from 1).
struct CardFilterPair {
    qint32 Start = 1;
    qint32 Length = 0;

    bool operator==(const CardFilterPair &o) const { return Start == o.Start && Length == o.Length; }
    bool operator!=(const CardFilterPair &o) const { return !(*this == o); }
};

/// The reader's 512 parameter registers as read by one dump.
using RegisterImage = std::array<quint8, 512>;

struct ReaderSettings {
    bool Valid = false;        ///< only after a bulk read that completed every step
    QString ProductName;
    QString ROMSN;
    QString ROMVersion;
    QByteArray Prefix;         ///< byte strings: one byte per character
    QByteArray Postfix;
    QByteArray OnRemove;
    qint32 Baudrate = 19200;
    qint32 Language = 255;
    qint32 TagFrequency = 3;
    qint32 UsbInterface = 255;
    qint32 Delimiter = 255;
    bool KeyboardOutput = true;
    bool DisplayCardType = false;
    bool CardConvert = false;
    bool UseRightKeypad = false;
    qint32 CardNumericSys = 255;
    qint32 CardNumericSeq = 255;
    qint32 EMCardNumericSeq = 255;
    /// Hex filters of types 1-5, then decimal filters; factory: the whole ID.
    std::array<CardFilterPair, 10> CardFilter{{{1, 8}, {1, 8}, {1, 14}, {1, 14}, {1, 10},
                                               {1, 10}, {1, 10}, {1, 18}, {1, 18}, {1, 14}}};
    std::array<ConvertEntry, 16> CardInfo{};
    bool IDWithoutLeadingZeros = false;
    bool BuzzerEnabled = true;

    bool operator==(const ReaderSettings &o) const;
    bool operator!=(const ReaderSettings &o) const { return !(*this == o); }
};
