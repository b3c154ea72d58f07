// SPDX-License-Identifier: Apache-2.0
// Writing the settings file: the fixed sequence of lines, CR LF after each.
#include "settingsfile/modInfoFile.h"

#include "reader/ParameterDescriptors.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"

namespace modInfoFile {
namespace {

// Row text positions (from 0) of the two separating spaces and the output.
constexpr qsizetype kTagSpace = ConvertRow::kTagWidth;
constexpr qsizetype kIdSpace = ConvertRow::kOutputStart - 1;
constexpr qsizetype kOutputStart = ConvertRow::kOutputStart;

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
    // in a line that readers without it ignore. A line feed travels, but the
    // line after it confirms that no line end was lost there in an edit.
    if (output.contains('\r') || output.contains('\n'))
        w.indexed("ConvertHex", n, hexOf(output));
    // Bytes the row cannot tell (an unknown type byte, a byte after the ID)
    // go in a line of their own that readers without it ignore.
    if (const ConvertEntry entry = row.ToEntry(); !entry.Raw.isEmpty())
        w.indexed("ConvertRaw", n, textenc::toBytes(modByte::BytesToHex(entry.Raw)));
}

void writeFilters(LineWriter &w, const ParameterDescriptor &d, const ReaderSettings &s)
{
    for (int n = 1; n <= int(s.CardFilter.size()); ++n) {
        w.indexed(d.FileKey, n, QByteArray::number(s.CardFilter[n - 1].Start));
        w.indexed(d.HexKey, n, QByteArray::number(s.CardFilter[n - 1].Length));
    }
}

// One parameter's lines, as its descriptor says.
void writeParameter(LineWriter &w, const ParameterDescriptor &d, const ReaderSettings &s,
                    const QVector<ConvertRow> &rows)
{
    const QByteArray key = QByteArray(d.FileKey) + '=';
    switch (d.Kind) {
    case ParameterKind::Number:
        w.number(key.constData(), s.*d.Number);
        break;
    case ParameterKind::FlagWord:
        w.word(key.constData(), s.*d.Flag);
        break;
    case ParameterKind::FlagDigit:
        w.digit(key.constData(), s.*d.Flag);
        break;
    case ParameterKind::Text:
        writeByteString(w, key.constData(), (QByteArray(d.HexKey) + '=').constData(), s.*d.Text);
        break;
    case ParameterKind::Filters:
        writeFilters(w, d, s);
        break;
    case ParameterKind::Convert:
        // The rows as the list shows them, which is not always the record's
        // table; each numbered by the slot it goes to, so a gap stays a gap.
        w.number("ConvertCount=", qint32(rows.size()));
        for (int i = 0; i < rows.size(); ++i)
            writeConvertRow(w, ConvertRows::SlotOf(rows, i) + 1, rows[i]);
        break;
    }
}

} // namespace

QByteArray InfoFileText(const ReaderSettings &s, const QVector<ConvertRow> &rows, bool bAutoRead)
{
    LineWriter w;
    w.line("[General]", {});
    w.line("FileVersion=1.1", {});
    for (const ParameterId id : ParameterDescriptors::FileLineOrder()) {
        // The auto-read flag belongs to the window, not the reader; the
        // format keeps it between the table and the last parameter.
        if (id == ParameterId::IDWithoutLeadingZeros)
            w.digit("AutoRead=", bAutoRead);
        writeParameter(w, ParameterDescriptors::of(id), s, rows);
    }
    return w.take();
}

} // namespace modInfoFile
