// SPDX-License-Identifier: Apache-2.0
#include "session/EngineSetup.h"

#include <utility>

#include <QString>

#include "hid/modPlex.h"
#include "protocol/ScanStore.h"
#include "protocol/ucCOMM.h"
#include "reader/ParameterDescriptors.h"
#include "session/WireTrace.h"
#include "transport/SerialPortNames.h"
#include "transport/TransportFactory.h"

namespace EngineSetup {

// Gives an engine its pacing, reader pattern and wire trace, and works out the order of baud rates
// for a scan. CreateEngine builds an engine and passes it through Apply. ScanRates and
// ScanRatesFrom both draw on the list from ScanRateList.
void Apply(ucCOMM &engine)
{
    modPlex::SetDeviceNameFormat(QLatin1String(kDeviceNameFormat));
    engine.CommandInterval = kCommandInterval;
    engine.ByteInterval = kByteInterval;
    engine.setReaderPattern(QLatin1String(kReaderPattern)); // tells a poll reply from a version reply
    WireTrace::Attach(engine);
}

std::unique_ptr<ucCOMM> CreateEngine()
{
    auto engine = std::make_unique<ucCOMM>(TransportFactory::Platform());
    Apply(*engine);
    return engine;
}

QString ScanRateList()
{
    return ParameterDescriptors::ValueList(ParameterDescriptors::of(ParameterId::Baudrate));
}

QList<qint32> ScanRates(qint32 lOnlyRate)
{
    // ScanRates(9600) gives just 9600; zero or a negative rate falls through to the full list, led
    // by the rate ScanStore holds for this reader pattern.
    if (lOnlyRate > 0)
        return {lOnlyRate};
    return ScanRatesFrom(ScanStore::LastBaudRate(QLatin1String(kReaderPattern)));
}

QList<qint32> ScanRatesFrom(qint32 lFirstRate)
{
    return ucCOMM::ScanBaudRates(ScanRateList(), lFirstRate);
}

void SetStoreWarningHandler(std::function<void(const QString &)> handler)
{
    SerialPortNames::setStoreWarningHandler(std::move(handler));
}

} // namespace EngineSetup
