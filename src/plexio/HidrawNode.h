// SPDX-License-Identifier: Apache-2.0
#pragma once
// One open hidraw node, read and written through its own descriptor. The
// kernel's hidraw read and write may run on two threads at once, so the
// handle's reader and writer need no lock between them. The node stays
// locked (flock) while it is open, so a second program that locks as well
// finds it busy.
#include <atomic>
#include <memory>
#include <string>

#include "BackendDevice.h"

namespace plexio {

class HidrawNode : public BackendDevice
{
public:
    /// Opens and locks the node, checks that it is hidraw and that its report
    /// descriptor carries the channels. Null on failure, with the reason
    /// recorded for plexGetLastError.
    static std::unique_ptr<HidrawNode> open(const std::string &path);
    ~HidrawNode() override;
    HidrawNode(const HidrawNode &) = delete;
    HidrawNode &operator=(const HidrawNode &) = delete;

    /// write(2) blocks until the device has taken the report (hidraw always
    /// polls writable), so only the handle's writer thread calls this.
    bool writeReport(const std::uint8_t *report, std::size_t length) override;
    int readReport(std::uint8_t *report, std::size_t capacity, int timeoutMs) override;
    int pollFd() const override { return m_fd; }
    /// The kernel said so: POLLHUP or POLLERR, end of file, or ENODEV.
    bool isGone() const override { return m_gone; }
    ReportLayout layout() const override { return m_layout; }

    int getInputReport(std::uint8_t *report, std::size_t length) override;
    int getFeature(std::uint8_t *report, std::size_t length) override;
    int setFeature(const std::uint8_t *report, std::size_t length) override;

private:
    HidrawNode(int fd, const ReportLayout &layout) : m_fd(fd), m_layout(layout) {}
    /// Whether the node's descriptor carries the channels; false with the
    /// reason recorded otherwise.
    static bool readLayout(int fd, const std::string &path, ReportLayout &layout);

    const int m_fd;
    const ReportLayout m_layout;
    std::atomic<bool> m_gone{false}; ///< set by the reader's and the writer's calls alike
};

} // namespace plexio
