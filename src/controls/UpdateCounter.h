// SPDX-License-Identifier: Apache-2.0
#pragma once
// The window's update counter: above zero while controls are filled by
// program, so that change handlers leave buttons and the "Write" state alone.
// Raised and lowered in pairs, best through Guard.
#include <QtGlobal>

class UpdateCounter
{
public:
    /// Raises the counter for its own lifetime.
    class Guard
    {
    public:
        explicit Guard(UpdateCounter &counter) : m_counter(counter) { m_counter.raise(); }
        ~Guard() { m_counter.lower(); }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

    private:
        UpdateCounter &m_counter;
    };

    void raise() { ++m_iCount; }
    void lower() { Q_ASSERT(m_iCount > 0); --m_iCount; }
    /// True while some fill is under way.
    bool isActive() const { return m_iCount > 0; }

private:
    int m_iCount = 0;
};
