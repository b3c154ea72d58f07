// SPDX-License-Identifier: Apache-2.0
// libFuzzer's entry for one target (BRIX_FUZZ_TARGET names it). The Qt
// application lives for the whole run: the engine's timers and the text
// box need one, and making one per input would cost more than the input.
#include <cstdlib>

#include <QApplication>

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Warnings of the code under test (a widget without a screen, say) are
    // noise at a million inputs; faults are found by the checks instead.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int result = fuzz::BRIX_FUZZ_TARGET(data, size);
    // No event loop returns to the top here, so what an input left to be
    // deleted later is deleted now rather than piling up over the run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
