// SPDX-License-Identifier: Apache-2.0
#include "HidrawNode.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/ioctl.h>

#include <linux/hidraw.h>
#include <poll.h>
#include <unistd.h>

#include "HidrawKernel.h"
#include "LastError.h"
#include "ReportDescriptor.h"

namespace plexio {
namespace {

// Opens a hidraw node, checks that it is usable, and then moves reports through its descriptor.
// open goes from lock to hidraw query to report layout, and at the first step that fails it
// records the reason with failCall and closes the descriptor. Once built, the object owns the
// descriptor until its destructor. Reads and writes tell failure by their return value and set
// m_gone where the error means removal, which isGone passes on.
std::string errnoText(const std::string &path, int code)
{
    return path + ": " + std::strerror(code);
}

// The errors that mean the device went away under an open descriptor.
bool meansRemoved(int code)
{
    return code == ENODEV || code == ESHUTDOWN;
}

} // namespace

std::unique_ptr<HidrawNode> HidrawNode::open(const std::string &path)
{
    const int fd = hidrawkernel::openNode(path.c_str());
    if (fd < 0) {
        failCall(errno, errnoText(path, errno));
        return nullptr;
    }
    if (hidrawkernel::lockNode(fd) != 0) {
        // flock reports a lock held elsewhere as EWOULDBLOCK; callers get EBUSY for it.
        const int code = errno == EWOULDBLOCK ? EBUSY : errno;
        failCall(code, code == EBUSY ? path + ": the device is busy; another program has it open"
                                     : errnoText(path, code));
        hidrawkernel::closeNode(fd);
        return nullptr;
    }
    hidraw_devinfo info{};
    // Other files open just as well, so this query tells a hidraw node from them; ENOTTY and
    // EINVAL are both recorded as ENOTTY.
    if (hidrawkernel::control(fd, HIDIOCGRAWINFO, &info) != 0) {
        const int code = errno;
        failCall(code == ENOTTY || code == EINVAL ? ENOTTY : code,
                 code == ENOTTY || code == EINVAL ? path + ": not a HID device (it is no hidraw node)"
                                                  : errnoText(path, code));
        hidrawkernel::closeNode(fd);
        return nullptr;
    }
    ReportLayout layout;
    if (!readLayout(fd, path, layout)) {
        hidrawkernel::closeNode(fd);
        return nullptr;
    }
    return std::unique_ptr<HidrawNode>(new HidrawNode(fd, layout));
}

bool HidrawNode::readLayout(int fd, const std::string &path, ReportLayout &layout)
{
    int size = 0;
    hidraw_report_descriptor descriptor{};
    // The comma expression fills in descriptor.size after the range check and before the second
    // ioctl, which reads it to know how many bytes to copy into value.
    if (hidrawkernel::control(fd, HIDIOCGRDESCSIZE, &size) != 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE
        || (descriptor.size = static_cast<__u32>(size), hidrawkernel::control(fd, HIDIOCGRDESC, &descriptor) != 0)) {
        const int code = errno != 0 ? errno : EIO;
        failCall(code, path + ": its report descriptor cannot be read (" + std::strerror(code) + ")");
        return false;
    }
    const ReportDescriptor parsed = ReportDescriptor::parse(descriptor.value, descriptor.size);
    const std::string problem = parsed.channelProblem();
    if (!problem.empty()) {
        failCall(ENOTSUP, path + ": " + problem + ", so it is not an interface module this library can drive");
        return false;
    }
    layout = parsed.layout();
    return true;
}

HidrawNode::~HidrawNode()
{
    hidrawkernel::closeNode(m_fd); // releases the flock
}

bool HidrawNode::writeReport(const std::uint8_t *report, std::size_t length)
{
    for (;;) {
        // One write call carries one report, so a short count is a failure and the rest is not
        // sent on its own.
        const ssize_t n = ::write(m_fd, report, length);
        if (n == static_cast<ssize_t>(length))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (meansRemoved(errno) || errno == EPIPE))
            m_gone = true;
        return false;
    }
}

// Returns the byte count, 0 when nothing came within timeoutMs or a signal cut the wait short, and
// -1 on failure; isGone then tells a removal from an error that may pass.
int HidrawNode::readReport(std::uint8_t *report, std::size_t capacity, int timeoutMs)
{
    pollfd node{m_fd, POLLIN, 0};
    const int ready = ::poll(&node, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    if ((node.revents & POLLIN) == 0) {
        // POLLHUP or POLLERR without data: the kernel's word for removal.
        m_gone = (node.revents & (POLLHUP | POLLERR)) != 0;
        return -1;
    }
    const ssize_t n = ::read(m_fd, report, capacity);
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    m_gone = n == 0 || meansRemoved(errno);
    return -1;
}

// The length is encoded in the request number itself. The result is ioctl's own: negative on
// failure, with errno.
int HidrawNode::getInputReport(std::uint8_t *report, std::size_t length)
{
    return hidrawkernel::control(m_fd, HIDIOCGINPUT(length), report);
}

int HidrawNode::getFeature(std::uint8_t *report, std::size_t length)
{
    return hidrawkernel::control(m_fd, HIDIOCGFEATURE(length), report);
}

int HidrawNode::setFeature(const std::uint8_t *report, std::size_t length)
{
    // control takes a plain void pointer for both directions, hence the cast.
    return hidrawkernel::control(m_fd, HIDIOCSFEATURE(length), const_cast<std::uint8_t *>(report));
}

} // namespace plexio
