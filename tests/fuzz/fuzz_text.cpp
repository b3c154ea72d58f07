// SPDX-License-Identifier: Apache-2.0
// The codecs between bytes and what a person reads or types: the data text
// box with its "<NAME>" forms, hexadecimal byte strings, and the convert
// table's rows with their card IDs. Parse, show and parse again gives the
// same bytes.
//
// Input: a selector byte, then the bytes or text for the part it selects.
#include "FuzzTargets.h"

#include <QMimeData>

#include "controls/TextBoxEx.h"
#include "reader/RegisterCodecs.h"
#include "session/ValueCheck.h"
#include "settingsfile/ConvertRow.h"
#include "textenc/ControlNames.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"

namespace {

/// The box with its paste reachable, as a drop or a paste would use it.
class PasteBox : public TextBoxEx
{
public:
    void Paste(const QString &szText)
    {
        QMimeData mime;
        mime.setText(szText);
        insertFromMimeData(&mime);
    }
};

/// One box for every input (making one costs more than the input). It is
/// never deleted: it must not outlive the application at exit.
PasteBox &Box()
{
    static PasteBox *box = new PasteBox;
    return *box;
}

void DataText(const QByteArray &bytes, bool bPaste)
{
    PasteBox &box = Box();
    box.setMaxLength(0);
    box.setText(QByteArray());
    if (bPaste)
        box.Paste(textenc::fromBytes(bytes)); // pasted text may hold the "<NAME>" forms too
    else
        box.setText(bytes);
    const QByteArray shown = box.Text();
    if (!bPaste)
        FUZZ_CHECK(shown == bytes, QStringLiteral("the box gave back %1 for %2")
                                       .arg(modByte::BytesToHex(shown), modByte::BytesToHex(bytes)));
    FUZZ_CHECK(box.TextLength() == shown.size(), "the box counts other bytes than it holds");
    box.setText(shown);
    FUZZ_CHECK(box.Text() == shown, "the box's data changed on being shown again");
    const QString bracketed = textenc::bracketed(shown);
    FUZZ_CHECK(!bracketed.isEmpty() || shown.isEmpty(), "the bracketed form of bytes is empty");
}

void Hex(const QByteArray &bytes)
{
    FUZZ_CHECK(modByte::HexToString(modByte::BytesToHex(bytes)) == bytes, "bytes did not survive hex");
    FUZZ_CHECK(modByte::HexToString(modByte::StringToHex(bytes, QStringLiteral(" "))) == bytes,
               "bytes did not survive spaced hex");
    const QByteArray parsed = modByte::HexToString(textenc::fromBytes(bytes));
    FUZZ_CHECK(modByte::HexToString(modByte::BytesToHex(parsed)) == parsed, "parsed hex did not survive hex");
}

void Row(const QByteArray &bytes)
{
    ConvertRow row;
    row.Text = textenc::fromBytes(bytes);
    const ConvertEntry entry = row.ToEntry();
    const ConvertRow shown = ConvertRow::FromEntry(entry);
    const ConvertEntry again = shown.ToEntry();
    FUZZ_CHECK(again == entry, QStringLiteral("row \"%1\" reads back as \"%2\"").arg(row.Text, shown.Text));
    FUZZ_CHECK(ConvertRow::FromEntry(again) == shown, "a row is shown differently the second time");

    // The register form of an entry the tool would write (the value check
    // passes it: a card type, at most its digits, all hexadecimal): what is
    // stored reads back, and is stored the same way again. An unrecognised
    // entry keeps no ID on being read; the record cannot say what it means.
    ReaderSettings record;
    record.CardInfo[0] = entry;
    QByteArray stored;
    if (RegisterCodecs::cardIDBytes(entry.CardType) == 0 || !ValueCheck::Check(record).ok()
        || !RegisterCodecs::encodeConvertEntry(entry, stored))
        return;
    FUZZ_CHECK(stored.size() == RegisterCodecs::ConvertEntrySize, "an entry is not eight bytes");
    const ConvertEntry read = RegisterCodecs::decodeConvertEntry(stored, entry.Output);
    QByteArray storedAgain;
    FUZZ_CHECK(RegisterCodecs::encodeConvertEntry(read, storedAgain) && storedAgain == stored,
               QStringLiteral("card ID %1 is stored differently once read").arg(entry.CardID));
}

} // namespace

int fuzz::TextCodecs(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const quint8 bSelect = in.byte();
    const QByteArray bytes = in.rest();
    switch (bSelect % 4) {
    case 0:
        DataText(bytes, false);
        break;
    case 1:
        DataText(bytes, true);
        break;
    case 2:
        Hex(bytes);
        break;
    default:
        Row(bytes);
        break;
    }
    return 0;
}
