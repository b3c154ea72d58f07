// SPDX-License-Identifier: Apache-2.0
// The register encodings of the reader's parameters, on bytes alone.
#include <QtTest>

#include "reader/ReaderSettings.h"
#include "reader/RegisterCodecs.h"

using namespace RegisterCodecs;

namespace {
// Checks the conversions between raw register bytes and the settings a program works with, in both
// directions. Most tests are tables whose rows put a byte pattern beside the value it stands for,
// so the expected encoding can be read straight from the row. This helper spells such patterns as
// ints, which the cast narrows to char, so 0xFF becomes the byte '\xFF'. Two further helpers
// imitate how the reader stores and returns a text field, so that encoder and decoder are tested
// together across partly overwritten registers.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// What the reader keeps of a field write: everything up to and including the
// first 0x00 or 0xFF; the registers behind it hold their old bytes.
QByteArray storeField(QByteArray old, const QByteArray &written)
{
    // Positions in written map one to one onto old, so written must not be longer than old.
    for (qsizetype i = 0; i < written.size(); ++i) {
        old[i] = written[i];
        // Tested after the copy, so the terminator itself is stored too. Writing "AB", 0xFF, 0x00
        // over "XXXX" leaves "AB", 0xFF, "X".
        if (written[i] == '\0' || written[i] == '\xFF')
            break;
    }
    return old;
}

// What a register-by-register read of a field delivers: it stops after the
// first 0x00 or 0xFF and pads the rest with 0x00.
QByteArray readByRegisters(const QByteArray &stored)
{
    // Filled with zeros at full length first, so leaving the loop early already gives the padding.
    QByteArray out(stored.size(), '\0');
    for (qsizetype i = 0; i < stored.size(); ++i) {
        out[i] = stored[i];
        if (stored[i] == '\0' || stored[i] == '\xFF')
            break;
    }
    return out;
}
} // namespace

// Qt Test runs a slot named like a test plus _data first, then the test once for each row it
// added. QFETCH finds a column by name and type, so both must match addColumn.
class tst_RegisterCodecs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void baudrate_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("rate");
        QTest::newRow("0 is factory") << 0 << 19200;
        QTest::newRow("4") << 4 << 2400;
        QTest::newRow("5") << 5 << 4800;
        QTest::newRow("6") << 6 << 9600;
        QTest::newRow("7") << 7 << 14400;
        QTest::newRow("8 is factory") << 8 << 19200;
        QTest::newRow("erased") << 0xFF << 19200;
    }
    void baudrate()
    {
        QFETCH(int, reg);
        QFETCH(int, rate);
        QCOMPARE(decodeBaudrate(static_cast<quint8>(reg)), rate);
        // Only 4 to 7 survive a round trip. Registers 0, 8 and 0xFF all decode to 19200, and 19200
        // is written as 0xFF, so register 8 comes back as 0xFF.
        const int written = reg >= 4 && reg <= 7 ? reg : 0xFF;
        QCOMPARE(int(encodeBaudrate(rate)), written);
    }

    // A rate without a code of its own is not refused but written as 0xFF, which reads back as
    // 19200.
    void unknownRatesWriteErased()
    {
        QCOMPARE(int(encodeBaudrate(1200)), 0xFF);
        QCOMPARE(int(encodeBaudrate(57600)), 0xFF);
        QCOMPARE(int(encodeBaudrate(0)), 0xFF);
    }

    void tagFrequencyKeepsOtherBits_data()
    {
        QTest::addColumn<int>("old");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("merged");
        // The value replaces the two lowest bits: 0xA7 without them is 0xA4, and with 2 put in it
        // is 0xA6.
        QTest::newRow("A7 + HF") << 0xA7 << 2 << 0xA6;
        QTest::newRow("00 + both") << 0x00 << 3 << 0x03;
        QTest::newRow("FF + LF") << 0xFF << 1 << 0xFD;
        // Only the low two bits of the value count: 0x0E & 3 is 2, so 0xF0 becomes 0xF2 and the
        // upper bits stay untouched.
        QTest::newRow("wide value masked") << 0xF0 << 0x0E << 0xF2;
    }
    void tagFrequencyKeepsOtherBits()
    {
        QFETCH(int, old);
        QFETCH(int, value);
        QFETCH(int, merged);
        const quint8 b = mergeTagFrequency(static_cast<quint8>(old), static_cast<quint8>(value));
        QCOMPARE(int(b), merged);
        QCOMPARE(decodeTagFrequency(b), value & 3);
    }

    void switches()
    {
        // Three encodings; an erased register gives the factory state of each.
        QVERIFY(decodeZeroIsOff(0xFF) && decodeZeroIsOff(0x01) && !decodeZeroIsOff(0x00));
        // Here 0x7F counts as on, since only 0xFF means off. The decoder below takes 0x01 as off,
        // since only 0x00 means on. The two encoders write the same bytes, so the decoders differ
        // only on values in between.
        QVERIFY(!decodeErasedIsOff(0xFF) && decodeErasedIsOff(0x00) && decodeErasedIsOff(0x7F));
        QVERIFY(!decodeZeroIsOn(0xFF) && !decodeZeroIsOn(0x01) && decodeZeroIsOn(0x00));
        QCOMPARE(int(encodeZeroIsOff(true)), 0xFF);
        QCOMPARE(int(encodeZeroIsOff(false)), 0x00);
        QCOMPARE(int(encodeErasedIsOff(true)), 0x00);
        QCOMPARE(int(encodeErasedIsOff(false)), 0xFF);
        QCOMPARE(int(encodeZeroIsOn(true)), 0x00);
        QCOMPARE(int(encodeZeroIsOn(false)), 0xFF);
    }

    void filterNormalisation_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("wantStart");
        QTest::addColumn<int>("wantLength");
        QTest::newRow("start past end") << 0 << 20 << 3 << 1 << 3;
        // A length that runs past the end is cut to what is left from the start: positions 5 to 8
        // make 4.
        QTest::newRow("length past end") << 0 << 5 << 20 << 5 << 4;
        QTest::newRow("inside") << 0 << 3 << 4 << 3 << 4;
        // The length is measured from the corrected start: 255 first becomes 1, and then 10 digits
        // remain.
        QTest::newRow("erased hex EM") << 4 << 255 << 255 << 1 << 10;
        QTest::newRow("erased dec DESFire") << 8 << 255 << 255 << 1 << 18;
        // Length 0 is a valid choice and stays, unlike the negative length below, which becomes
        // the whole rest: 14 - 3 + 1 = 12.
        QTest::newRow("empty selection kept") << 5 << 4 << 0 << 4 << 0;
        QTest::newRow("start 0 is no position") << 1 << 0 << 5 << 1 << 5;
        QTest::newRow("negative length") << 2 << 3 << -1 << 3 << 12;
        QTest::newRow("last digit only") << 9 << 14 << 1 << 14 << 1;
    }
    void filterNormalisation()
    {
        QFETCH(int, index);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, wantStart);
        QFETCH(int, wantLength);
        CardFilterPair pair{start, length};
        normaliseFilter(pair, filterMaximum(index));
        QCOMPARE(pair.Start, wantStart);
        QCOMPARE(pair.Length, wantLength);
    }

    void filterPlaces()
    {
        // Filters lie two registers apart in two blocks: 0 to 4 from 224, 5 to 9 from 144. Filter
        // 9 is at 144 + 2 * 4 = 152. An index outside 0 to 9 gives -1.
        QCOMPARE(filterRegister(0), 224);
        QCOMPARE(filterRegister(4), 232);
        QCOMPARE(filterRegister(5), 144);
        QCOMPARE(filterRegister(9), 152);
        QCOMPARE(filterRegister(-1), -1);
        QCOMPARE(filterRegister(10), -1);
        // The record's factory filters are the ones an erased reader reads as.
        QCOMPARE(ReaderSettings().CardFilter, factoryFilters());
    }

    void stringFieldEncoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("field");
        // Text shorter than the field is closed with 0xFF and padded with zeros; text that fills
        // all 16 bytes has no terminator.
        QTest::newRow("empty") << QByteArray() << bytes({0xFF}) + QByteArray(15, '\0');
        QTest::newRow("15 bytes") << QByteArray(15, 'a') << QByteArray(15, 'a') + bytes({0xFF});
        QTest::newRow("16 bytes") << QByteArray(16, 'b') << QByteArray(16, 'b');
        // The differing last byte shows that the cut is made at the end of the text.
        QTest::newRow("17 bytes") << QByteArray(16, 'c') + "d" << QByteArray(16, 'c');
        QTest::newRow("control chars") << QByteArray("\r\t,\x80")
                                       << QByteArray("\r\t,\x80") + bytes({0xFF}) + QByteArray(11, '\0');
    }
    void stringFieldEncoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, field);
        QCOMPARE(encodeStringField(text, 16), field);
    }

    void stringFieldReadsBack_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("readBack");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("15 bytes") << QByteArray(15, 'a') << QByteArray(15, 'a');
        QTest::newRow("16 bytes") << QByteArray(16, 'b') << QByteArray(16, 'b');
        QTest::newRow("17 bytes") << QByteArray(17, 'c') << QByteArray(16, 'c');
        // The explicit size is needed because a plain C string would end at the NUL. The field
        // stops taking bytes at that NUL, so "CD" is lost, while the NUL itself is read back as
        // text. A closing 0xFF is not.
        QTest::newRow("NUL inside") << QByteArray("AB\0CD", 5) << QByteArray("AB\0", 3);
        QTest::newRow("NUL first") << QByteArray(1, '\0') << QByteArray(1, '\0');
        QTest::newRow("all bytes but FF") << bytes({1, 0x7F, 0x80, 0xFE}) << bytes({1, 0x7F, 0x80, 0xFE});
    }
    void stringFieldReadsBack()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, readBack);
        // The field held a longer text before; nothing of it may show through,
        // whether the field is read from a dump or register by register.
        const QByteArray stored = storeField(QByteArray(16, 'X'), encodeStringField(text, 16));
        // In this form the old 'X' bytes still stand behind the terminator; in the next they are
        // zeros. Both must decode alike.
        QCOMPARE(decodeStringField(stored), readBack);
        QCOMPARE(decodeStringField(readByRegisters(stored)), readBack);
    }

    void erasedFieldIsEmpty()
    {
        QCOMPARE(decodeStringField(QByteArray(16, '\xFF')), QByteArray());
    }

    void convertEntryEncoding_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("Mifare 1K") << 1 << "04A3B2C1" << bytes({1, 0x04, 0xA3, 0xB2, 0xC1, 0, 0, 0});
        QTest::newRow("lower case") << 2 << "04a3b2c1" << bytes({2, 0x04, 0xA3, 0xB2, 0xC1, 0, 0, 0});
        QTest::newRow("DESFire 14 digits") << 4 << "0102030405060F" << bytes({4, 1, 2, 3, 4, 5, 6, 0x0F});
        // A digit without a partner becomes the low half of its byte, so "3" is stored as 0x03.
        QTest::newRow("lone last digit") << 5 << "123" << bytes({5, 0x12, 0x03, 0, 0, 0, 0, 0});
        // A pair that is not hex is stored as 0x00 and keeps its place, so the "12" after it still
        // lands in the second ID byte.
        QTest::newRow("pair not hex") << 3 << "ZZ12" << bytes({3, 0x00, 0x12, 0, 0, 0, 0, 0});
        QTest::newRow("empty slot") << 255 << "" << bytes({0xFF, 0, 0, 0, 0, 0, 0, 0});
        QTest::newRow("unrecognised") << 240 << "" << bytes({0xF0, 0, 0, 0, 0, 0, 0, 0});
    }
    void convertEntryEncoding()
    {
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(QByteArray, stored);
        QByteArray out;
        // The output text "x" leaves no trace in the eight bytes, which hold the type and seven ID
        // bytes.
        QVERIFY(encodeConvertEntry({type, id, "x"}, out));
        QCOMPARE(out, stored);
    }

    void overlongCardIDIsRefused()
    {
        QByteArray out("untouched");
        // Seven ID bytes hold 14 digits. Both 16 digits and 15, whose last digit would need an
        // eighth byte, are refused, and out keeps its content.
        QVERIFY(!encodeConvertEntry({4, QStringLiteral("0102030405060708"), {}}, out));
        QVERIFY(!encodeConvertEntry({4, QStringLiteral("010203040506070"), {}}, out));
        QCOMPARE(out, QByteArray("untouched"));
    }

    void convertEntryDecoding_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("output");
        // How many ID bytes count depends on the type: type 5 takes five and ignores the last two,
        // type 3 takes all seven.
        QTest::newRow("EM125K") << bytes({5, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}) << 5
                                << "123456789A" << QByteArray("out");
        QTest::newRow("UltraLight") << bytes({3, 1, 2, 3, 4, 5, 6, 7}) << 3 << "01020304050607"
                                    << QByteArray("out");
        // Types outside the known ones decode to 240 with an empty ID, but keep their output text;
        // only the empty slot, 255, loses it.
        QTest::newRow("type F3") << bytes({0xF3, 1, 2, 3, 4, 5, 6, 7}) << 240 << "" << QByteArray("out");
        QTest::newRow("type 0") << bytes({0, 1, 2, 3, 4, 5, 6, 7}) << 240 << "" << QByteArray("out");
        QTest::newRow("type 6") << bytes({6, 1, 2, 3, 4, 5, 6, 7}) << 240 << "" << QByteArray("out");
        QTest::newRow("empty slot drops output") << bytes({0xFF, 1, 2, 3, 4, 5, 6, 7}) << 255 << ""
                                                 << QByteArray();
    }
    void convertEntryDecoding()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(QByteArray, output);
        const ConvertEntry entry = decodeConvertEntry(stored, "out");
        QCOMPARE(entry.CardType, type);
        QCOMPARE(entry.CardID, id);
        QCOMPARE(entry.Output, output);
    }
};

QTEST_GUILESS_MAIN(tst_RegisterCodecs)
#include "tst_registercodecs.moc"
