// SPDX-License-Identifier: Apache-2.0
#include "session/DemoReader.h"

#include <QFile>
#include <QTemporaryDir>

#include "SimReaderProcess.h"
#include "transport/SerialPortNames.h"

// Runs a simulated reader beside a throwaway settings folder: start redirects XDG_CONFIG_HOME,
// launches the simulator, then lists its port.
DemoReader::DemoReader() = default;

// Defaulted here, where both held types are complete; m_sim is destroyed before m_store, so the
// folder outlasts the simulator.
DemoReader::~DemoReader() = default;

bool DemoReader::start()
{
    m_store = std::make_unique<QTemporaryDir>();
    if (m_store->isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_store->path()));
    m_sim = std::make_unique<SimReaderProcess>();
    if (!m_sim->start()) {
        m_szError = m_sim->errorString();
        return false;
    }
    SerialPortNames::addListedPath(m_sim->portPath());
    return true;
}

QString DemoReader::portPath() const
{
    return m_sim ? m_sim->portPath() : QString();
}

QString DemoReader::portName() const
{
    return QStringLiteral("COM%1").arg(SerialPortNames::numberForPath(portPath()));
}
