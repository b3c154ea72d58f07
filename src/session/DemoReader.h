// SPDX-License-Identifier: Apache-2.0
#pragma once
// The demo: the simulated reader run as a child process, its pseudo-terminal
// listed as a port for this run only, and what a run would remember (the
// window's state file, the last port found, the port numbers) kept in a
// folder of its own that is removed when the demo ends, so a demo changes
// nothing on the machine. Both front ends start their demo here.
#include <memory>

#include <QString>

class QTemporaryDir;
class SimReaderProcess;

class DemoReader
{
public:
    DemoReader();
    ~DemoReader(); ///< stops the simulated reader

    /// Starts the simulated reader and lists its port. Call before any port
    /// is numbered or the store is read. False with errorString() when the
    /// simulator did not come up.
    bool start();
    QString errorString() const { return m_szError; }
    /// The simulator's pseudo-terminal: "/dev/pts/7".
    QString portPath() const;
    /// The number the port list gives it: "COM3".
    QString portName() const;

private:
    std::unique_ptr<QTemporaryDir> m_store;
    std::unique_ptr<SimReaderProcess> m_sim;
    QString m_szError;
};
