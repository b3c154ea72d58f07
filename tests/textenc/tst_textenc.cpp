// SPDX-License-Identifier: Apache-2.0
// Control-character names, the bracketed form and the byte/hex helpers.
#include <QtTest>

#include "textenc/ByteText.h"
#include "textenc/ControlNames.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"

// Checks the text encoders in both directions against fixed tables, plus one exhaustive sweep over
// short byte strings. Qt Test calls a slot ending in _data first, then runs the slot of the same
// name once for each row, which QFETCH reads by column name, so column names and types must agree
// between the two. The byte-text tests rest on one rule: what byteText writes, fromByteText must
// read back to the same bytes.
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
        // DEL comes back as the character itself, not as a name, while codes from 128 up give an
        // empty string.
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
        // The literal is split because a hex escape takes every hex digit after it: unsplit, \x02
        // would swallow the 1 and 2. The length 5 counts STX, 1, 2, CR and LF.
        QCOMPARE(textenc::bracketed(QByteArray("\x02" "12\r\n", 5)), QString("<STX>12<CR><LF>"));
        QCOMPARE(textenc::bracketed(QByteArray(1, '\0')), QString("<NUL>"));
    }

    // The command line's form: what get prints, set takes and diff shows.
    void byteText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("control by name") << QByteArray("\x02" "A") << "<STX>A";
        QTest::newRow("a literal name") << QByteArray("<STX>A") << "<<STX>A";
        QTest::newRow("lone <, and >") << QByteArray("a<b>") << "a<<b>";
        // The literal < is doubled and the CR becomes <CR>, so three < stand in a row; a reader
        // has to take the first two as a pair.
        QTest::newRow("< before a control") << QByteArray("<\r") << "<<<CR>";
        // The explicit length keeps the bytes after the NUL, where a plain C string would end at
        // x.
        QTest::newRow("NUL inside") << QByteArray("x\0y", 3) << "x<NUL>y";
        QTest::newRow("DEL, C1, no-break space, soft hyphen")
            << QByteArray("\x7F\x80\x9B\xA0\xAD") << "<0x7F><0x80><0x9B><0xA0><0xAD>";
        QTest::newRow("Latin-1 letters as they are") << QByteArray("\xE9\xFF") << QString::fromUtf8("\xc3\xa9\xc3\xbf");
        QTest::newRow("a quote") << QByteArray("say \"hi\"") << "say \"hi\"";
    }
    void byteText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(textenc::byteText(bytes), text);
        QByteArray back;
        QVERIFY(textenc::fromByteText(text, &back));
        QCOMPARE(back, bytes);
    }

    void byteTextNeverShowsTwoStringsAlike()
    {
        // Every string of up to two bytes, and the ones a name could mimic.
        QList<QByteArray> all{QByteArray(), QByteArray("<STX>"), QByteArray("<<"), QByteArray("<0x7F>"),
                              QByteArray("\"") , QByteArray("<CR><LF>")};
        for (int a = 0; a < 256; ++a) {
            all.append(QByteArray(1, char(a)));
            for (int b = 0; b < 256; ++b)
                all.append(QByteArray(1, char(a)) + char(b));
        }
        QHash<QString, QByteArray> seen;
        QSet<QString> quoted;
        for (const QByteArray &bytes : std::as_const(all)) {
            const QString text = textenc::byteText(bytes);
            const auto it = seen.constFind(text);
            // The list holds some strings twice, such as "<<", which is both a seed and a pair
            // from the loops. A text seen before is therefore a failure only if it came from
            // different bytes.
            QVERIFY2(it == seen.cend() || *it == bytes, qPrintable(text));
            seen.insert(text, bytes);
            QByteArray back;
            QVERIFY2(textenc::fromByteText(text, &back) && back == bytes, qPrintable(text));
            const QString inQuotes = textenc::quotedByteText(bytes);
            // Exactly two quote marks means that a quote byte in the data must be written some
            // other way, or the closing mark would be ambiguous.
            QVERIFY2(inQuotes.count(QLatin1Char('"')) == 2 && inQuotes.endsWith(QLatin1Char('"')), qPrintable(inQuotes));
            QVERIFY2(textenc::fromByteText(inQuotes.mid(1, inQuotes.size() - 2), &back) && back == bytes,
                     qPrintable(inQuotes));
            quoted.insert(inQuotes);
        }
        // Both sets drop repeats, so equal sizes show that no two different byte strings share a
        // quoted form.
        QCOMPARE(quoted.size(), seen.size());
    }

    void typedByteText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("bytes"); ///< empty with error set: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("names in any case") << "<STX>AB<cr>" << QByteArray("\x02" "AB\r") << QString();
        QTest::newRow("a code") << "<0x41><0xff>" << QByteArray("A\xFF") << QString();
        QTest::newRow("Latin-1") << QString::fromUtf8("\xc3\xa9") << QByteArray("\xe9") << QString();
        // Positions in the messages count from 1: the < in a<b is at index 1 and is reported as
        // character 2.
        QTest::newRow("lone <") << "a<b" << QByteArray() << "character 2 starts no control name";
        QTest::newRow("< at the end") << "ab<" << QByteArray() << "write a literal \"<\" as \"<<\"";
        QTest::newRow("not a name") << "<ABC>" << QByteArray() << "character 1";
        QTest::newRow("a code of one digit") << "<0x7>" << QByteArray() << "character 1";
        QTest::newRow("the euro sign") << QString::fromUtf8("\xe2\x82\xac") << QByteArray() << "Latin-1";
    }
    void typedByteText()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // The marker text shows that a refused input leaves the output as it was, rather than
        // cleared or half filled.
        QByteArray out("untouched");
        QString why;
        QCOMPARE(textenc::fromByteText(typed, &out, &why), error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(out, bytes);
        } else {
            // Rows hold only a fragment of the message, so the wording around it may change.
            QVERIFY2(why.contains(error), qPrintable(why));
            QCOMPARE(out, QByteArray("untouched"));
        }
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
        // Text that starts with no hex digit still gives one zero byte, unlike empty or blank
        // text, which gives none.
        QTest::newRow("not hex") << "zz" << QByteArray(1, '\0');
        // The 4 read before the G is kept as a whole byte, 0x04, just as for the odd count above.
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
        // One byte is counted per character here; in UTF-8 the same text would take five, two for
        // each accented letter.
        QCOMPARE(modByte::GetAnsiLength(QString::fromLatin1("\xE9t\xE9")), 3);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_TextEnc)
#include "tst_textenc.moc"
