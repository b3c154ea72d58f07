// SPDX-License-Identifier: Apache-2.0
#include "app/OperationState.h"

void OperationState::enter()
{
    if (m_iDepth++ == 0)
        emit began();
}

void OperationState::leave()
{
    Q_ASSERT(m_iDepth > 0);
    if (--m_iDepth == 0)
        emit ended();
}
