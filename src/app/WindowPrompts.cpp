// SPDX-License-Identifier: Apache-2.0
#include "app/WindowPrompts.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

namespace {
// A path breaks only at a space: a word joiner after each "/" takes away the
// break the line breaker would otherwise find there.
QString KeepPathsWhole(QString szText)
{
    // The parameter is a copy, so the caller's string keeps its plain slashes; only the displayed
    // text gets the invisible joiners.
    return szText.replace(QLatin1Char('/'), QStringLiteral("/\u2060"));
}

// The dialog's columns show whole names, sizes and dates.
void Widen(QFileDialog &dialog)
{
    // Needed for the loop below: the columns can be reached as child widgets only in Qt's own
    // dialog, not in a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // expandedTo takes the larger of each dimension, so a hint of 640 x 480 becomes 780 x 480.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(780, 460)));
    for (QTreeView *view : dialog.findChildren<QTreeView *>()) {
        // The call without an index sets every column, so it has to come before the one that lets
        // column 0 take the remaining width.
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}
} // namespace

void WindowPrompts::warning(QWidget *parent, const QString &szTitle, const QString &szText)
{
    QMessageBox::warning(parent, szTitle, KeepPathsWhole(szText), QMessageBox::Ok);
}

void WindowPrompts::about(QWidget *parent, const QString &szTitle, const QString &szText)
{
    QMessageBox::about(parent, szTitle, szText);
}

bool WindowPrompts::confirm(QWidget *parent, const QString &szTitle, const QString &szText,
                            const QString &szAccept)
{
    QMessageBox box(QMessageBox::Question, szTitle, szText, QMessageBox::NoButton, parent);
    QPushButton *accept = box.addButton(szAccept, QMessageBox::AcceptRole);
    // Cancel is the default button, so pressing Enter without reading does not accept.
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    // Compares the clicked button itself, since exec() gives no standard button value for a custom
    // one. Escape or closing the box counts as Cancel and returns false.
    return box.clickedButton() == accept;
}

QString WindowPrompts::openFileName(QWidget *parent, const QString &szFilter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(szFilter);
    Widen(dialog);
    // Callers get an empty string when the user cancels.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString WindowPrompts::saveFileName(QWidget *parent, const QString &szFilter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(szFilter);
    // Added when the typed name has no suffix: "setup" is returned as "setup.txt".
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    Widen(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
