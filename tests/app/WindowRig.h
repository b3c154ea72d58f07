// SPDX-License-Identifier: Apache-2.0
#pragma once
// Helpers of the window tests: a window whose dialogs answer from a script,
// its controls by name, and what its message view shows.
#include <memory>

#include <QAbstractButton>
#include <QComboBox>
#include <QStringList>
#include <QTest>

#include "app/MessageView.h"
#include "app/WindowPrompts.h"
#include "app/frmMain.h"

/// A button's caption as shown, without the "&" of its Alt mnemonic.
inline QString Caption(const QAbstractButton *button)
{
    return QString(button->text()).remove(QLatin1Char('&'));
}

/// Answers the window's dialogs without showing them.
class ScriptedPrompts : public WindowPrompts
{
public:
    struct Script {
        QStringList warnings;  ///< "title: text" of every warning shown
        QStringList questions; ///< the text of every question asked
        bool bConfirm = true;  ///< the answer to every question
        QString szOpenPath;    ///< the file "Open" picks, empty: cancelled
        QString szSavePath;    ///< the file "Save" picks, empty: cancelled
        QStringList abouts;    ///< the text of every About box shown
    };
    explicit ScriptedPrompts(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

    void warning(QWidget *, const QString &szTitle, const QString &szText) override
    {
        m_script->warnings.append(szTitle + QStringLiteral(": ") + szText);
    }
    bool confirm(QWidget *, const QString &, const QString &szText, const QString &) override
    {
        m_script->questions.append(szText);
        return m_script->bConfirm;
    }
    QString openFileName(QWidget *, const QString &) override { return m_script->szOpenPath; }
    QString saveFileName(QWidget *, const QString &) override { return m_script->szSavePath; }
    void about(QWidget *, const QString &, const QString &szText) override { m_script->abouts.append(szText); }

private:
    std::shared_ptr<Script> m_script;
};

struct WindowRig {
    explicit WindowRig(const QStringList &arguments = {})
        : script(std::make_shared<ScriptedPrompts::Script>()),
          window(std::make_unique<frmMain>(arguments))
    {
        window->setPrompts(std::make_unique<ScriptedPrompts>(script));
        window->show();
    }

    template <class T> T *child(const char *name) const
    {
        T *w = window->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QComboBox *combo(const char *name) const { return child<QComboBox>(name); }

    /// The view's text, every pending append written.
    QString viewText() const
    {
        MessageView *view = child<MessageView>("txtView");
        view->flush();
        return view->toPlainText();
    }
    /// The view's lines without their time stamps.
    QStringList messages() const
    {
        QStringList lines;
        for (QString line : viewText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.size() > 11 && line.at(2) == QLatin1Char(':') && line.mid(8, 3) == QLatin1String(" - "))
                line = line.mid(11);
            lines.append(line.trimmed());
        }
        return lines;
    }
    bool logged(const QString &line) const { return messages().contains(line); }

    /// Clicks, then waits until every reader request the click made has answered.
    void click(const char *name) const
    {
        QTest::mouseClick(child<QWidget>(name), Qt::LeftButton);
        waitIdle();
    }
    /// The window's requests run on the reader's thread; waits for their results.
    void waitIdle() const { QTRY_VERIFY_WITH_TIMEOUT(!window->busy(), 120000); }
    /// Connects the way a user does, by AutoScan; says why in the log when it
    /// found no reader, so the test's next check fails with the reason at hand.
    void autoScan() const
    {
        click("cmdAutoScan");
        if (!child<QWidget>("cmdShowBrix7")->isEnabled())
            qWarning("%s", qPrintable(viewText()));
    }

    std::shared_ptr<ScriptedPrompts::Script> script;
    std::unique_ptr<frmMain> window;
};
