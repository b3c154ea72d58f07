// SPDX-License-Identifier: Apache-2.0
#pragma once
// Fixed-capacity byte queue for one receive channel. Not locked: the handle
// that owns it guards it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plexio {

class RingBuffer
{
public:
    explicit RingBuffer(std::size_t capacity) : m_store(capacity) {}

    std::size_t size() const { return m_count; }
    std::size_t capacity() const { return m_store.size(); }
    /// Appends what fits; answers how many bytes were taken.
    std::size_t push(const std::uint8_t *data, std::size_t length);
    /// Moves up to length bytes out, oldest first; answers how many.
    std::size_t pop(std::uint8_t *out, std::size_t length);
    void clear() { m_head = m_count = 0; }
    /// Keeps the oldest bytes that fit into the new capacity.
    void setCapacity(std::size_t capacity);

private:
    std::vector<std::uint8_t> m_store;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

} // namespace plexio
