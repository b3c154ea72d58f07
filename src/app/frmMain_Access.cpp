// SPDX-License-Identifier: Apache-2.0
// What a screen reader says of each control: its own caption, or the text of
// the label beside it, which becomes its buddy; never its object name.
#include "app/frmMain.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>

#include "controls/ucTextScroll.h"
#include "ui_frmMain.h"

namespace {
/// The layout that holds widget, searched from layout down; iIndex its place.
QLayout *HoldingLayout(QLayout *layout, const QWidget *widget, int &iIndex)
{
    if (!layout)
        return nullptr;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget) {
            iIndex = i;
            return layout;
        }
        if (QLayout *inner = HoldingLayout(item->layout(), widget, iIndex))
            return inner;
    }
    return nullptr;
}

/// The label left of widget in its grid row, or just before it in its box.
QLabel *LabelBeside(const QWidget *widget)
{
    int iIndex = -1;
    QLayout *layout = HoldingLayout(widget->parentWidget() ? widget->parentWidget()->layout() : nullptr, widget,
                                    iIndex);
    if (!layout)
        return nullptr;
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        int iRow = 0, iColumn = 0, iRows = 0, iColumns = 0;
        grid->getItemPosition(iIndex, &iRow, &iColumn, &iRows, &iColumns);
        QLayoutItem *left = iColumn > 0 ? grid->itemAtPosition(iRow, iColumn - 1) : nullptr;
        return left ? qobject_cast<QLabel *>(left->widget()) : nullptr;
    }
    QLayoutItem *before = iIndex > 0 ? layout->itemAt(iIndex - 1) : nullptr;
    return before ? qobject_cast<QLabel *>(before->widget()) : nullptr;
}

QString Plain(const QString &szCaption)
{
    return QString(szCaption).remove(QLatin1Char('&')).remove(QLatin1Char(':')).trimmed();
}
} // namespace

void frmMain::NameControls()
{
    for (QWidget *widget : findChildren<QWidget *>()) {
        if (widget->focusPolicy() == Qt::NoFocus || qobject_cast<QLabel *>(widget)
            || !widget->accessibleName().isEmpty())
            continue;
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && !button->text().isEmpty())
            continue; // its caption names it
        QLabel *label = LabelBeside(widget);
        if (!label || Plain(label->text()).isEmpty())
            continue;
        if (!label->buddy())
            label->setBuddy(widget);
        widget->setAccessibleName(Plain(label->text()));
    }
    // The range strips are named by their card type; the length shows beside.
    for (ucTextScroll *strip : oCardSNLen) {
        strip->setAccessibleDescription(
            QStringLiteral("The range of the card number's digits the reader keeps: drag the markers, or use "
                           "Left and Right (Shift for the length)."));
    }
    // The data text boxes' pickers and the convert editor's fields have no
    // label beside them.
    const std::pair<QWidget *, const char *> named[] = {
        {ui->cboPrefix, "Insert into Prefix"},   {ui->cboPostfix, "Insert into Postfix"},
        {ui->cboOnRemove, "Insert into OnRemove"}, {ui->txtOutputID, "Card S/N"},
        {ui->txtOutputString, "Output"},
    };
    for (const auto &[widget, name] : named)
        widget->setAccessibleName(QString::fromLatin1(name));
    ui->lstTable->setAccessibleName(QStringLiteral("Convert table"));
    ui->lstTable->setAccessibleDescription(Plain(ui->lblTableHead->text()).simplified());
    ui->txtView->setAccessibleName(QStringLiteral("Messages"));
    ui->txtView->setAccessibleDescription(QStringLiteral("What the reader did and what it sent"));
    ui->SSTab1->setAccessibleName(QStringLiteral("Settings pages"));
}
