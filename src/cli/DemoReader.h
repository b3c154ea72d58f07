#pragma once
// The simulated reader that --demo starts as a child process, so the tool can
// be tried on a machine with no reader attached.
#include <QProcess>
#include <QString>

class DemoReader
{
public:
    ~DemoReader();

    /// Starts brix-sim from the program's own folder and adds its
    /// pseudo-terminal to the serial port list. false with *error on failure.
    bool start(QString *error);
    QString portPath() const { return m_szPortPath; }

private:
    QProcess m_process;
    QString m_szPortPath;
};
