// SPDX-License-Identifier: Apache-2.0
// Control-character names, the bracketed form and the byte/hex helpers.
#include <QtTest>

#include "textenc/ControlNames.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"

class tst_TextEnc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void asciiName_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("NUL") << 0 << "NUL";
        QTest::newRow("TAB") << 9 << "TAB";
        QTest::newRow("CR") << 13 << "CR";
        QTest::newRow("US") << 31 << "US";
        QTest::newRow("space") << 32 << "(SP)";
        QTest::newRow("A") << 65 << "A";
        QTest::newRow("DEL") << 127 << QString(QChar(127));
        QTest::newRow("128") << 128 << QString();
        QTest::newRow("255") << 255 << QString();
    }
    void asciiName()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(textenc::GetASCIIName(static_cast<quint8>(code)), name);
    }

    void bracketedForm()
    {
        QCOMPARE(textenc::bracketed(QByteArray("\x02" "12\r\n", 5)), QString("<STX>12<CR><LF>"));
        QCOMPARE(textenc::bracketed(QByteArray(1, '\0')), QString("<NUL>"));
    }

    void typedBracketedForm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("names") << "<STX>AB<cr>" << QByteArray("\x02" "AB\r");
        QTest::newRow("no name: literal") << "a<b>c<" << QByteArray("a<b>c<");
        QTest::newRow("NUL inside") << "x<NUL>y" << QByteArray("x\0y", 3);
        QTest::newRow("Latin-1") << QString::fromUtf8("\xc3\xa9") << QByteArray("\xe9");
    }
    void typedBracketedForm()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, bytes);
        QByteArray out;
        QVERIFY(textenc::unbracketed(typed, &out));
        QCOMPARE(out, bytes);
        QString error;
        QVERIFY(!textenc::unbracketed(QString::fromUtf8("\xe2\x82\xac"), &out, &error)); // the euro sign
        QVERIFY(!error.isEmpty());
    }

    void everyByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += static_cast<char>(b);
        QByteArray back;
        QVERIFY(textenc::unbracketed(textenc::bracketed(all), &back));
        QCOMPARE(back, all);
        QCOMPARE(textenc::toBytes(textenc::fromBytes(all)), all);
        QCOMPARE(modByte::HexToString(modByte::StringToHex(all)), all);
    }

    void hexToString_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << "" << QByteArray();
        QTest::newRow("only spaces") << "   " << QByteArray();
        QTest::newRow("spaced") << "41 42 0D" << QByteArray("AB\r");
        QTest::newRow("lower case") << "41420d" << QByteArray("AB\r");
        QTest::newRow("odd count") << "4" << QByteArray(1, '\x04');
        QTest::newRow("zero") << "0" << QByteArray(1, '\0');
        QTest::newRow("not hex") << "zz" << QByteArray(1, '\0');
        QTest::newRow("stops at non-hex") << "4G" << QByteArray(1, '\x04');
        QTest::newRow("FF") << "FF" << QByteArray(1, '\xFF');
    }
    void hexToString()
    {
        QFETCH(QString, hex);
        QFETCH(QByteArray, bytes);
        QCOMPARE(modByte::HexToString(hex), bytes);
    }

    void stringToHex()
    {
        QCOMPARE(modByte::StringToHex(QByteArray()), QString());
        QCOMPARE(modByte::StringToHex("AB\r", " "), QString("41 42 0D"));
        QCOMPARE(modByte::StringToHex("AB\r"), QString("41420D"));
        QCOMPARE(modByte::BytesToHex(QByteArray(1, '\x0A')), QString("0A"));
        QCOMPARE(modByte::GetArrayCount(QByteArray()), 0);
        QCOMPARE(modByte::GetAnsiLength(QString()), 0);
        QCOMPARE(modByte::GetAnsiLength(QString::fromLatin1("\xE9t\xE9")), 3);
    }
};

QTEST_GUILESS_MAIN(tst_TextEnc)
#include "tst_textenc.moc"
