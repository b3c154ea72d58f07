// SPDX-License-Identifier: Apache-2.0
// The four settings pages: the values their items stand for, the record
// shown in the controls and read back from them, the change handlers, and
// which buttons are enabled.
#include "app/frmMain.h"

#include <QFontDatabase>

#include "app/UnknownChoices.h"
#include "controls/ComboRoutines.h"
#include "controls/ConvertTableEditor.h"
#include "session/ReaderClient.h"
#include "settingsfile/ConvertRow.h"
#include "ui_frmMain.h"

namespace {
// The design's mid-grey for the range strips' unselected positions.
const QColor kStripForeColor(128, 128, 128);
constexpr qint16 kNoChar = 255;

// The characters of each ID filter strip: one cell per digit position.
const char *const kStripTexts[10] = {
    "12345678", "12345678", "123456789ABCDE", "123456789ABCDE", "123456789A",
    "1234567890", "1234567890", "123456789012345678", "123456789012345678", "12345678901234",
};

const ParameterDescriptor &Of(const PageBinding &b)
{
    return ParameterDescriptors::of(b.Id);
}

bool IsChoice(const PageBinding &b) { return Of(b).Kind == ParameterKind::Number; }
bool IsSwitch(const PageBinding &b)
{
    return Of(b).Kind == ParameterKind::FlagWord || Of(b).Kind == ParameterKind::FlagDigit;
}
bool IsText(const PageBinding &b) { return Of(b).Kind == ParameterKind::Text; }
QComboBox *Choice(const PageBinding &b) { return static_cast<QComboBox *>(b.Widget); }
QCheckBox *Switch(const PageBinding &b) { return static_cast<QCheckBox *>(b.Widget); }
TextBoxEx *Text(const PageBinding &b) { return static_cast<TextBoxEx *>(b.Widget); }
} // namespace

// --- Setting the pages up --------------------------------------------------------------

void frmMain::InitPages()
{
    oCardSNLen = {ui->oCardSNLen_0, ui->oCardSNLen_1, ui->oCardSNLen_2, ui->oCardSNLen_3,
                  ui->oCardSNLen_4, ui->oCardSNLen_5, ui->oCardSNLen_6, ui->oCardSNLen_7,
                  ui->oCardSNLen_8, ui->oCardSNLen_9};
    labCardLen = {ui->labCardLen_0, ui->labCardLen_1, ui->labCardLen_2, ui->labCardLen_3,
                  ui->labCardLen_4, ui->labCardLen_5, ui->labCardLen_6, ui->labCardLen_7,
                  ui->labCardLen_8, ui->labCardLen_9};
    for (int i = 0; i < 10; ++i) {
        oCardSNLen[i]->setText(QString::fromLatin1(kStripTexts[i]));
        oCardSNLen[i]->setForeColor(kStripForeColor); // the positions outside the range
        labCardLen[i]->setNum(oCardSNLen[i]->SelLength());
    }
    InitBindings();
    ConvertTableEditor::Widgets widgets;
    widgets.lstTable = ui->lstTable;
    widgets.cboCardType = ui->cboCardType;
    widgets.txtOutputID = ui->txtOutputID;
    widgets.txtOutputString = ui->txtOutputString;
    widgets.chkEnabled = ui->chkEnabled;
    widgets.cmdAddOutput = ui->cmdAddOutput;
    widgets.cmdEditOutput = ui->cmdEditOutput;
    widgets.cmdRemove = ui->cmdRemove;
    widgets.labOutputIDProblem = ui->labOutputIDProblem;
    m_editor = std::make_unique<ConvertTableEditor>(widgets, &m_updates);
    // The heading stands over fixed-width columns of the list.
    ui->lblTableHead->setFont(ui->lstTable->font());
    InitDesignState();
}

// What the form shows before anything is loaded.
void frmMain::InitDesignState()
{
    const QList<QWidget *> disabled = {ui->cmdShowBrix7, ui->cmdApply, ui->cmdInitialize, ui->cmdTest,
                                       ui->cmdReadCardInfo, ui->chkWithoutLeadingZeros};
    for (QWidget *w : disabled)
        w->setEnabled(false);
    // The factory test controls, and what only some readers have until one of them.
    const QList<QWidget *> hidden = {ui->cmdTest, ui->chkQuickMode, ui->Shape1};
    for (QWidget *w : hidden)
        w->hide();
    for (const PageBinding &b : m_bindings) {
        if (ParameterDescriptors::HiddenWhenClosed(ParameterDescriptors::of(b.Id).Gate))
            b.Widget->hide();
    }
}

// One row per parameter, in the order of the pages: the choices are shown,
// saved and reported in this order.
void frmMain::InitBindings()
{
    using Id = ParameterId;
    m_bindings = {
        {Id::Language, ui->cboLanguage, ui->lblLanguage},
        {Id::Baudrate, ui->cboBaudRate, ui->lblBaudRate},
        {Id::TagFrequency, ui->cboTagFrequency, ui->lblTagFrequency},
        {Id::UsbInterface, ui->cboUsbInterface, ui->lblUsbInterface},
        {Id::KeyboardOutput, ui->chkKeyboardOutput, ui->chkKeyboardOutput},
        {Id::BuzzerEnabled, ui->chkBuzzerEnabled, ui->chkBuzzerEnabled},
        {Id::UseRightKeypad, ui->chkUseRightKeypad, ui->chkUseRightKeypad},
        {Id::IDWithoutLeadingZeros, ui->chkWithoutLeadingZeros, ui->chkWithoutLeadingZeros},
        {Id::CardFilter, ui->tabIdFilter, nullptr},
        {Id::Delimiter, ui->cboDelimiter, ui->lblDelimiter},
        {Id::CardNumericSys, ui->cboCardNumericSys, ui->lblCardNumericSys},
        {Id::CardNumericSeq, ui->cboCardIDSequence, ui->lblSeqMifare},
        {Id::EMCardNumericSeq, ui->cboEMCardIDSequence, ui->lblSeqEM},
        {Id::DisplayCardType, ui->chkCardType, ui->chkCardType},
        {Id::CardConvert, ui->chkOutputByTable, ui->chkOutputByTable},
        {Id::Prefix, ui->txtPrefix, ui->lblPrefix},
        {Id::Postfix, ui->txtPostfix, ui->lblPostfix},
        {Id::OnRemove, ui->txtOnRemove, ui->lblOnRemove},
        {Id::CardInfo, ui->lstTable, ui->lblTableHead},
    };
}

const PageBinding *frmMain::BindingOf(ParameterId id) const
{
    for (const PageBinding &b : m_bindings) {
        if (b.Id == id)
            return &b;
    }
    return nullptr;
}

// Every item carries the value it stands for; the baud rates carry their
// rate, so that a value no item offers is never read back as another rate.
// A value behind a firmware gate comes once a reader allows it.
void frmMain::InitChoices()
{
    for (const PageBinding &b : m_bindings) {
        if (!IsChoice(b))
            continue;
        Choice(b)->clear();
        for (const OfferedValue &v : Of(b).Offered) {
            if (v.Gate == ParameterGate::None)
                Choice(b)->addItem(QLatin1String(v.Label), v.Value);
        }
    }
}

// The factory values until a file or a reader gives others.
void frmMain::InitSelections()
{
    ui->cboCardType->setCurrentIndex(0);
    const ReaderSettings factory;
    for (const PageBinding &b : m_bindings) {
        if (IsChoice(b))
            SelectCombo(Choice(b), factory.*Of(b).Number);
    }
    for (QComboBox *picker : {ui->cboPrefix, ui->cboPostfix, ui->cboOnRemove})
        InitASCIIChars(picker, kNoChar);
    cboUsbInterface_Click();
}

void frmMain::connectPages()
{
    for (const PageBinding &b : m_bindings) {
        if (IsChoice(b))
            connect(Choice(b), &QComboBox::activated, this, &frmMain::SettingsChanged);
        else if (IsSwitch(b))
            connect(Switch(b), &QCheckBox::clicked, this, &frmMain::SettingsChanged);
        else if (IsText(b))
            connect(Text(b), &TextBoxEx::Change, this, &frmMain::SettingsChanged);
    }
    for (int i = 0; i < 10; ++i)
        connect(oCardSNLen[i], &ucTextScroll::Scroll, this, [this, i] { oCardSNLen_Scroll(i); });
    const std::pair<QComboBox *, TextBoxEx *> pickers[] = {
        {ui->cboPrefix, ui->txtPrefix}, {ui->cboPostfix, ui->txtPostfix}, {ui->cboOnRemove, ui->txtOnRemove}};
    for (const auto &[picker, box] : pickers) {
        // activated, not a change of selection: the same name may be inserted twice.
        connect(picker, &QComboBox::activated, this, [this, picker = picker, box = box] {
            InsertASCIIChar(picker, box);
        });
    }
    connect(ui->cboUsbInterface, &QComboBox::currentIndexChanged, this, &frmMain::cboUsbInterface_Click);
    connect(m_editor.get(), &ConvertTableEditor::settingsChanged, this, &frmMain::SettingsChanged);
}

// --- Record <-> controls ------------------------------------------------------------------

bool frmMain::ShowBrix7()
{
    if (!m_settings.ProductName.isEmpty())
        ShowCommPortInfo();
    {
        UpdateCounter::Guard filling(m_updates);
        if (!m_settings.ProductName.isEmpty()) {
            ui->labProduct->setText(m_settings.ProductName);
            ui->labROMSN->setText(m_settings.ROMSN);
            ui->labROMVersion->setText(m_settings.ROMVersion);
        }
        ShowChoices();
        for (const PageBinding &b : m_bindings) {
            if (IsSwitch(b))
                Switch(b)->setChecked(m_settings.*Of(b).Flag);
            else if (IsText(b))
                Text(b)->setText(m_settings.*Of(b).Text);
        }
        for (int i = 0; i < 10; ++i) {
            oCardSNLen[i]->setSelStart(m_settings.CardFilter[i].Start);
            oCardSNLen[i]->setSelLength(m_settings.CardFilter[i].Length);
            labCardLen[i]->setNum(oCardSNLen[i]->SelLength());
        }
        m_editor->setRows(ConvertRows::Of(m_settings));
    }
    m_editor->CheckCanAdd();
    m_editor->CheckCanModify();
    return true;
}

// A value that no item offers is logged and shown marked, carrying the value:
// the rest of the record is still shown, and saving keeps the value.
void frmMain::ShowChoices()
{
    for (const PageBinding &b : m_bindings) {
        if (!IsChoice(b))
            continue;
        UnknownChoices::Drop(Choice(b));
        const qint32 lValue = m_settings.*Of(b).Number;
        // The record's value stays offered whatever the reader allows.
        for (const OfferedValue &v : Of(b).Offered) {
            if (v.Gate != ParameterGate::None && v.Value == lValue)
                OfferGatedValue(Choice(b), v, true);
        }
        if (!UnknownChoices::SelectOrMark(Choice(b), lValue))
            ShowMsg(QString::fromLatin1(Of(b).NotFound));
    }
}

bool frmMain::SaveChoices(ReaderSettings &target, bool bLog)
{
    for (const PageBinding &b : m_bindings) {
        if (!IsChoice(b))
            continue;
        qint32 lValue = 0;
        if (!GetComboItemData(Choice(b), lValue)) {
            if (bLog)
                ShowMsg(QString::fromLatin1(Of(b).NotFound));
            return false;
        }
        target.*Of(b).Number = lValue;
    }
    return true;
}

bool frmMain::SaveBrix7()
{
    return SavePages(m_settings, true);
}

bool frmMain::SavePages(ReaderSettings &target, bool bLog)
{
    if (!SaveChoices(target, bLog))
        return false;
    for (const PageBinding &b : m_bindings) {
        if (IsSwitch(b))
            target.*Of(b).Flag = Switch(b)->isChecked();
        else if (IsText(b))
            target.*Of(b).Text = Text(b)->Text();
    }
    for (int i = 0; i < 10; ++i)
        target.CardFilter[i] = {oCardSNLen[i]->SelStart(), oCardSNLen[i]->SelLength()};
    target.CardInfo = ConvertRows::EntriesOf(m_editor->rows());
    return true;
}

// --- Change handlers ---------------------------------------------------------------------------

void frmMain::oCardSNLen_Scroll(int iIndex)
{
    labCardLen[iIndex]->setNum(oCardSNLen[iIndex]->SelLength());
    SettingsChanged();
}

void frmMain::InsertASCIIChar(QComboBox *oCombo, TextBoxEx *oText)
{
    if (oCombo->currentIndex() < 0)
        return;
    oText->setSelText(QByteArray(1, static_cast<char>(oCombo->currentData().toInt())));
    oCombo->setCurrentIndex(-1); // ready for the next pick, the same name too
    oText->setFocus();
}

void frmMain::cboUsbInterface_Click()
{
    ui->chkKeyboardOutput->setVisible(ui->cboUsbInterface->currentText() == QLatin1String("HID"));
}

// --- Button state --------------------------------------------------------------------------

void frmMain::ButtonsEnable(bool bEnabled)
{
    const bool bReader = bEnabled && m_client->portState().bOpen;
    ui->cmdAutoScan->setEnabled(bEnabled);
    ui->cmdExit->setEnabled(bEnabled);
    ui->cmdInitialize->setEnabled(bReader);
    ui->cmdShowBrix7->setEnabled(bReader);
    ui->cmdApply->setEnabled(bReader);
    ui->cmdTest->setEnabled(bReader || m_bTestRunning); // "Cancel" while the test runs
    // A file opened, a card read or an edit during an operation would change
    // the record it is working on.
    ui->cmdOpen->setEnabled(bEnabled);
    ui->cmdSave->setEnabled(bEnabled);
    ui->cmdReadCardInfo->setEnabled(bReader);
    SetPagesEnabled(bEnabled);
}

void frmMain::SetPagesEnabled(bool bEnabled)
{
    for (int i = 0; i < ui->SSTab1->count(); ++i)
        ui->SSTab1->widget(i)->setEnabled(bEnabled); // the tabs stay browsable
}

void frmMain::SettingsChanged()
{
    if (m_updates.isActive() || busy())
        return;
    ui->cmdApply->setEnabled(m_client->portState().bOpen);
}

void frmMain::ShowCommPortInfo()
{
    const ReaderPortState &port = m_client->portState();
    QString szText = port.szPort;
    if (port.bBaudrateSupported)
        szText += QStringLiteral(" with ") + port.szSettings;
    ui->labPort->setText(szText);
}
