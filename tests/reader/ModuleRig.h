// SPDX-License-Identifier: Apache-2.0
#pragma once
// modBrix7 on an engine whose port is open on a simulated reader, with its
// step lines kept and the frames it sends counted: the rig of the tests that
// disturb the bulk operations.
#include <memory>

#include <QStringList>

#include "SimReaderProcess.h"
#include "protocol/ucCOMM.h"
#include "reader/modBrix7.h"
#include "transport/TransportFactory.h"

struct ModuleRig {
    SimReaderProcess sim;
    std::unique_ptr<ucCOMM> engine;
    modBrix7 brix;
    QStringList lines;
    int framesOut = 0;

    /// Starts the reader (unpaced) and opens the engine's port on it.
    bool open()
    {
        if (!sim.start({QStringLiteral("--no-pace")}))
            return false;
        SimReaderProcess::exposePorts({&sim});
        engine = std::make_unique<ucCOMM>(TransportFactory::Platform());
        engine->setMSCommMode(false);
        engine->setCommPort(QStringLiteral("COM1"));
        engine->setPortOpen(true);
        QObject::connect(engine.get(), &ucCOMM::OnMonitorData, engine.get(), [this](bool bIn) {
            if (!bIn)
                ++framesOut;
        });
        brix.InitBrix7(engine.get(), [this](const QString &line) { lines << line; });
        return engine->PortOpen();
    }
};
