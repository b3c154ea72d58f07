// SPDX-License-Identifier: Apache-2.0
#include "transport/SerialLineDecoder.h"

#include <cstring>

SerialLineDecoder::Result SerialLineDecoder::decode(const char *raw, qsizetype lLen,
                                                    QByteArray &bOut)
{
    Result result;
    const char *p = raw;
    const char *const end = raw + lLen;
    while (p < end) {
        if (m_state == State::Data) {
            // Copy the run up to the next mark in one piece: this is the
            // whole stream unless the data holds 0xFF.
            const auto *mark = static_cast<const char *>(std::memchr(p, 0xFF, size_t(end - p)));
            const char *runEnd = mark ? mark : end;
            bOut.append(p, runEnd - p);
            if (!mark)
                break;
            p = mark + 1;
            m_state = State::Mark;
            continue;
        }
        const auto c = static_cast<unsigned char>(*p++);
        if (m_state == State::Mark) {
            if (c == 0xFF) {
                bOut.append(char(0xFF));
                m_state = State::Data;
            } else if (c == 0x00) {
                m_state = State::ErrorByte;
            } else {
                // Not a mark the line discipline writes; keep both bytes
                // rather than lose data.
                bOut.append(char(0xFF));
                bOut.append(char(c));
                m_state = State::Data;
            }
        } else { // ErrorByte: the byte that arrived damaged
            if (c == 0x00)
                ++result.iBreaks;
            else
                ++result.iErrors;
            m_state = State::Data;
        }
    }
    return result;
}
