// SPDX-License-Identifier: Apache-2.0
#pragma once
// The rules of the "Convert Table" page: the list of up to 16 rows (card type
// tag, card ID, output string, a check box each) and the editor below it,
// deciding when "Add", "Modify" and "Remove" may act and refusing a second row
// with the same card type and ID. The page's widgets are handed in; the editor
// fills the type list, binds the two formatters and connects the signals, so
// the rules can be driven without showing a window.
//
// Row text, fixed width up to the output: tag (5), space, card ID padded to
// 14, space, output string. Its first 20 characters are the row's key. The
// row's raw text (one character per byte) is kept in RowTextRole; the list
// shows control characters of the output by name.
#include <QObject>
#include <QString>
#include <QVector>

#include "controls/UpdateCounter.h"
#include "controls/clsTextFMT.h"
#include "settingsfile/ConvertRow.h"

struct CardTypeInfo;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class ConvertTableEditor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRows = 16;
    static constexpr int kIDWidth = 14;
    /// Item role of a row's raw text (QString, one character per byte).
    static constexpr int RowTextRole = Qt::UserRole + 1;
    /// Item roles of the slot a row was read from (-1 for a row added here)
    /// and of the entry's raw bytes (ConvertRow::Slot, ConvertRow::Raw).
    static constexpr int SlotRole = Qt::UserRole + 2;
    static constexpr int RawRole = Qt::UserRole + 3;

    /// The page's widgets; none may be null except labOutputIDProblem, a label
    /// next to txtOutputID that shows why an ID cannot be added.
    struct Widgets {
        QListWidget *lstTable = nullptr;
        QComboBox *cboCardType = nullptr;
        QLineEdit *txtOutputID = nullptr;
        QLineEdit *txtOutputString = nullptr;
        QCheckBox *chkEnabled = nullptr;
        QPushButton *cmdAddOutput = nullptr;
        QPushButton *cmdEditOutput = nullptr;
        QPushButton *cmdRemove = nullptr;
        QLabel *labOutputIDProblem = nullptr;
    };

    /// Sets the widgets up: type list filled and "Mifare 1K" chosen, list in a
    /// fixed-pitch font, the three buttons disabled. oCounter is the window's
    /// update counter; without one the editor keeps its own.
    explicit ConvertTableEditor(const Widgets &widgets, UpdateCounter *oCounter = nullptr,
                                QObject *parent = nullptr);

    /// Replaces the list by rows (at most the first 16), with no row selected.
    /// A fill by program: no settingsChanged.
    void setRows(const QVector<ConvertRow> &rows);
    /// The list as rows, in order.
    QVector<ConvertRow> rows() const;

    /// Fills the editor from a card read: the type of lCardType (no type for an
    /// unknown code) and the ID as read, kept whole even when it is longer
    /// than the type allows (IDProblem() then says so).
    void ShowCardRead(qint32 lCardType, const QString &szCardID);

    /// Why the edited ID cannot be added as it stands ("card ID has 14 digits,
    /// 8 expected"), empty when its length is not the problem.
    QString IDProblem() const;

    /// The row text for a tag, card ID and output string.
    static QString RowText(const QString &szTag, const QString &szCardID, const QString &szOutput);

    /// Result of CheckSamdID.
    struct SameID {
        bool bLengthError = false; ///< ID not of the type's full length, or no type
        bool bSameRow = false;     ///< the given row holds the edited key
        bool bDuplicate = false;   ///< another row holds it
    };
    /// Index of the first row whose key is the edited one (case ignored), -1
    /// for none; *pbLengthError set, and no search made, as in SameID.
    int GetSamdIDIndex(bool *pbLengthError = nullptr) const;
    /// The same search judged for row iIndex (-1 for a new row).
    SameID CheckSamdID(int iIndex) const;

    /// Enable "Add" / "Modify" from the editor's state; skipped during a fill.
    void CheckCanAdd();
    void CheckCanModify();

    // The page's handlers; connected to the widgets by the constructor.
    void cmdAddOutput_Click();
    void cmdEditOutput_Click();
    void cmdRemove_Click();
    void lstTable_Click();
    void chkEnabled_Click();
    void cboCardType_Click();
    void txtOutputID_Change();
    void txtOutputString_Change();

    clsTextFMT &IDFormatter() { return m_oIDFormat; }
    clsTextFMT &OutputFormatter() { return m_oOutputFormat; }

signals:
    /// The list changed (or the row's check box was clicked): "Write" may apply.
    void settingsChanged();
    /// IDProblem() changed.
    void idProblemChanged(const QString &szProblem);

private:
    QString EditedKey() const;
    const CardTypeInfo *EditedType() const;
    int ExpectedIDDigits() const;
    QString EditedTag() const;
    QListWidgetItem *NewItem() const;
    void SetItemRow(QListWidgetItem *item, const QString &szRow, bool bChecked) const;
    void OnRowCheckChanged();
    void UpdateIDProblem();
    void NotifyChanged();

    Widgets m_w;
    UpdateCounter m_oOwnCounter;
    UpdateCounter &m_oCounter;
    clsTextFMT m_oIDFormat;
    clsTextFMT m_oOutputFormat;
    QString m_szIDProblem;
};
