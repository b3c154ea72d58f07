// SPDX-License-Identifier: Apache-2.0
#include "app/OperationState.h"

// Emits began() or ended() only on a change, after storing the state.
void OperationState::setRunning(bool bRunning)
{
    if (bRunning == m_bRunning)
        return;
    m_bRunning = bRunning;
    if (bRunning)
        emit began();
    else
        emit ended();
}
