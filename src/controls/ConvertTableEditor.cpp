#include "controls/ConvertTableEditor.h"

ConvertTableEditor::ConvertTableEditor(const Widgets &widgets, UpdateCounter *oCounter, QObject *parent)
    : QObject(parent), m_w(widgets), m_oCounter(oCounter ? *oCounter : m_oOwnCounter)
{
}
void ConvertTableEditor::setRows(const QVector<ConvertRow> &) {}
QVector<ConvertRow> ConvertTableEditor::rows() const { return {}; }
void ConvertTableEditor::ShowCardRead(qint32, const QString &) {}
QString ConvertTableEditor::IDProblem() const { return m_szIDProblem; }
QString ConvertTableEditor::RowText(const QString &, const QString &, const QString &) { return {}; }
int ConvertTableEditor::GetSamdIDIndex(bool *) const { return -1; }
ConvertTableEditor::SameID ConvertTableEditor::CheckSamdID(int) const { return {}; }
void ConvertTableEditor::CheckCanAdd() {}
void ConvertTableEditor::CheckCanModify() {}
void ConvertTableEditor::cmdAddOutput_Click() {}
void ConvertTableEditor::cmdEditOutput_Click() {}
void ConvertTableEditor::cmdRemove_Click() {}
void ConvertTableEditor::lstTable_Click() {}
void ConvertTableEditor::chkEnabled_Click() {}
void ConvertTableEditor::cboCardType_Click() {}
void ConvertTableEditor::txtOutputID_Change() {}
void ConvertTableEditor::txtOutputString_Change() {}
