// SPDX-License-Identifier: Apache-2.0
#pragma once
// The modal questions the window asks its user: the file dialogs of "Open"
// and "Save", the notice of a scan that found nothing, and the questions
// before a step that loses unwritten changes or overwrites the reader. Tests put their own
// answers in its place, so that no dialog ever waits for a person.
#include <QString>

class QWidget;

class WindowPrompts
{
public:
    virtual ~WindowPrompts() = default;

    /// A warning with an OK button, titled szTitle.
    virtual void warning(QWidget *parent, const QString &szTitle, const QString &szText);
    /// A question with the buttons szAccept and "Cancel", Cancel the default;
    /// true when the user chose szAccept.
    virtual bool confirm(QWidget *parent, const QString &szTitle, const QString &szText,
                         const QString &szAccept);
    /// The file to open; empty when the user cancelled.
    virtual QString openFileName(QWidget *parent, const QString &szFilter);
    /// The file to save to; empty when the user cancelled. A name typed
    /// without an extension gets the filter's.
    virtual QString saveFileName(QWidget *parent, const QString &szFilter);
    /// The About box: szText is rich text.
    virtual void about(QWidget *parent, const QString &szTitle, const QString &szText);
};
