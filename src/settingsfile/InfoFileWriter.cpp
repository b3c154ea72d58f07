// Writing the settings file: the fixed sequence of lines, CR LF after each.
#include "settingsfile/modInfoFile.h"

#include "textenc/Latin1.h"
#include "textenc/modByte.h"

namespace modInfoFile {
namespace {

// Row text positions (from 0) of the two separating spaces and the output.
constexpr qsizetype kTagSpace = 5;
constexpr qsizetype kIdSpace = 20;
constexpr qsizetype kOutputStart = 21;
constexpr qsizetype kIdWidth = 14;

class LineWriter
{
public:
    void line(const char *szKey, const QByteArray &value)
    {
        m_out += szKey;
        m_out += value;
        m_out += "\r\n";
    }
    void number(const char *szKey, qint32 lValue) { line(szKey, QByteArray::number(lValue)); }
    void word(const char *szKey, bool bValue) { line(szKey, bValue ? "True" : "False"); }
    void digit(const char *szKey, bool bValue) { line(szKey, bValue ? "1" : "0"); }
    void indexed(const char *szKey, int n, const QByteArray &value)
    {
        m_out += szKey;
        m_out += '(' + QByteArray::number(n) + ")=";
        m_out += value;
        m_out += "\r\n";
    }
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
};

// A CR would end the line early and turn the rest of the value into a line of
// its own, so text values are written without it; the hexadecimal key that
// follows carries the exact bytes.
QByteArray withoutCR(QByteArray bytes)
{
    bytes.replace("\r", "");
    return bytes;
}

QByteArray hexOf(const QByteArray &bytes) { return textenc::toBytes(modByte::StringToHex(bytes)); }

void writeByteString(LineWriter &w, const char *szKey, const char *szHexKey, const QByteArray &value)
{
    w.line(szKey, withoutCR(value));
    w.line(szHexKey, hexOf(value));
}

void writeConvertRow(LineWriter &w, int n, const ConvertRow &row)
{
    QByteArray text = textenc::toBytes(row.Text);
    const QByteArray output = text.mid(kOutputStart);
    if (text.size() > kTagSpace)
        text[kTagSpace] = ',';
    if (text.size() > kIdSpace)
        text[kIdSpace] = ',';
    w.indexed("Convert", n, (row.Checked ? "+" : "-") + withoutCR(text));
    // An output holding a CR cannot travel inside the row; the exact bytes go
    // in a line that readers without it ignore.
    if (output.contains('\r'))
        w.indexed("ConvertHex", n, hexOf(output));
}

void writeFilters(LineWriter &w, const ReaderSettings &s)
{
    for (int n = 1; n <= int(s.CardFilter.size()); ++n) {
        w.indexed("Filter_Start", n, QByteArray::number(s.CardFilter[n - 1].Start));
        w.indexed("Filter_Length", n, QByteArray::number(s.CardFilter[n - 1].Length));
    }
}

} // namespace

QByteArray InfoFileText(const ReaderSettings &s, const QVector<ConvertRow> &rows, bool bAutoRead)
{
    LineWriter w;
    w.line("[General]", {});
    w.line("FileVersion=1.1", {});
    w.number("Baudrate=", s.Baudrate);
    w.number("Language=", s.Language);
    w.number("TagFrequency=", s.TagFrequency);
    w.number("UsbInterface=", s.UsbInterface);
    w.word("KeyboardOutput=", s.KeyboardOutput);
    w.word("BuzzerEnabled=", s.BuzzerEnabled);
    w.number("CardIDNumericSystem=", s.CardNumericSys);
    w.number("CardIDNumericSequence=", s.CardNumericSeq);
    w.number("EMCardIDNumericSequence=", s.EMCardNumericSeq);
    writeFilters(w, s);
    writeByteString(w, "Prefix=", "PrefixHex=", s.Prefix);
    writeByteString(w, "Postfix=", "PostfixHex=", s.Postfix);
    writeByteString(w, "OnRemove=", "OnRemoveHex=", s.OnRemove);
    w.number("Delimiter=", s.Delimiter);
    w.word("DisplayCardType=", s.DisplayCardType);
    w.word("CardSNConvert=", s.CardConvert);
    w.word("UseRightKeypad=", s.UseRightKeypad);
    w.number("ConvertCount=", qint32(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        writeConvertRow(w, i + 1, rows[i]);
    w.digit("AutoRead=", bAutoRead);
    w.digit("IDWithoutLeadingZeros=", s.IDWithoutLeadingZeros);
    return w.take();
}

} // namespace modInfoFile
