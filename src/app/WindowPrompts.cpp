// SPDX-License-Identifier: Apache-2.0
#include "app/WindowPrompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

void WindowPrompts::warning(QWidget *parent, const QString &szTitle, const QString &szText)
{
    QMessageBox::warning(parent, szTitle, szText, QMessageBox::Ok);
}

bool WindowPrompts::confirm(QWidget *parent, const QString &szTitle, const QString &szText,
                            const QString &szAccept)
{
    QMessageBox box(QMessageBox::Question, szTitle, szText, QMessageBox::NoButton, parent);
    QPushButton *accept = box.addButton(szAccept, QMessageBox::AcceptRole);
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == accept;
}

QString WindowPrompts::openFileName(QWidget *parent, const QString &szFilter)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), szFilter);
}

QString WindowPrompts::saveFileName(QWidget *parent, const QString &szFilter)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(szFilter);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
