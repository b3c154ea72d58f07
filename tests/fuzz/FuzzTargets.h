// SPDX-License-Identifier: Apache-2.0
#pragma once
// The fuzz targets: each runs one input of arbitrary bytes through code that
// reads what comes from outside (a reader's bytes, a settings file, a HID
// module's reports, a register image, text typed or pasted) and stops the
// process on any broken property, so that libFuzzer keeps the input. The
// regression replay of the normal suite calls the same functions.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

namespace fuzz {

using Target = int (*)(const std::uint8_t *data, std::size_t size);

int Receive(const std::uint8_t *data, std::size_t size);
int SettingsFile(const std::uint8_t *data, std::size_t size);
int RegisterImage(const std::uint8_t *data, std::size_t size);
int HidCodecs(const std::uint8_t *data, std::size_t size);
int TextCodecs(const std::uint8_t *data, std::size_t size);

/// Reports the broken property and aborts: a crash to libFuzzer, a failed
/// test to the replay.
[[noreturn]] void Fail(const char *szFile, int iLine, const QString &szWhat);

/// Cuts an input into the pieces a target needs: single bytes for choices,
/// then chunks of arbitrary length for what arrives in pieces.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size)
        : m_bytes(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)))
    {
    }
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    /// The next byte, 0 once the input is used up.
    quint8 byte() { return atEnd() ? 0 : quint8(m_bytes.at(m_pos++)); }
    /// A length byte (0-63), then up to that many bytes, plus one so that
    /// no chunk is empty.
    QByteArray chunk()
    {
        const qsizetype n = byte() % 64 + 1;
        return take(n);
    }
    QByteArray take(qsizetype n)
    {
        const QByteArray part = m_bytes.mid(m_pos, n);
        m_pos += part.size();
        return QByteArray(part.constData(), part.size()); // a copy that outlives the input
    }
    QByteArray rest() { return take(m_bytes.size() - m_pos); }

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

} // namespace fuzz

#define FUZZ_CHECK(cond, what)                                                                     \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::fuzz::Fail(__FILE__, __LINE__, (what));                                              \
    } while (0)
