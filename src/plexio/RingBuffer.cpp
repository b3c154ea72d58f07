// SPDX-License-Identifier: Apache-2.0
#include "RingBuffer.h"

#include <algorithm>

namespace plexio {

// Keeps bytes in a circular store: the oldest sits at m_head, and m_count tells where the next one
// lands, wrapping at the end. push takes only what fits, and setCapacity rebuilds the store by
// running pop and then push.
std::size_t RingBuffer::push(const std::uint8_t *data, std::size_t length)
{
    const std::size_t taken = std::min(length, capacity() - m_count);
    // Also keeps a zero capacity away from the modulo below.
    if (taken == 0)
        return 0;
    for (std::size_t i = 0; i < taken; ++i)
        m_store[(m_head + m_count + i) % capacity()] = data[i];
    m_count += taken;
    return taken;
}

std::size_t RingBuffer::pop(std::uint8_t *out, std::size_t length)
{
    const std::size_t moved = std::min(length, m_count);
    if (moved == 0)
        return 0;
    for (std::size_t i = 0; i < moved; ++i)
        out[i] = m_store[(m_head + i) % capacity()];
    m_head = (m_head + moved) % capacity();
    m_count -= moved;
    return moved;
}

void RingBuffer::setCapacity(std::size_t capacity)
{
    std::vector<std::uint8_t> kept(std::min(m_count, capacity));
    pop(kept.data(), kept.size());
    m_store.assign(capacity, 0);
    m_head = 0;
    m_count = 0;
    push(kept.data(), kept.size());
}

} // namespace plexio
