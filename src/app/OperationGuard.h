// SPDX-License-Identifier: Apache-2.0
#pragma once
// One reader operation of the window, for the lifetime of the guard: every
// handler that talks to the reader raises one first. It is the session
// layer's operation too, so the outermost guard clears the engine's Cancel
// and a Cancel anywhere stops the whole chain.
#include "app/OperationState.h"
#include "session/ReaderSession.h"

class OperationGuard
{
public:
    OperationGuard(OperationState &state, ReaderSession &session)
        : m_session(session), m_state(state)
    {
        m_state.enter();
    }
    ~OperationGuard() { m_state.leave(); }
    OperationGuard(const OperationGuard &) = delete;
    OperationGuard &operator=(const OperationGuard &) = delete;

private:
    ReaderSession::Operation m_session; // first in, last out: Cancel cleared before began()
    OperationState &m_state;
};
