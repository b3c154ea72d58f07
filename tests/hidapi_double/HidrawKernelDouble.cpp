// SPDX-License-Identifier: Apache-2.0
// The kernel seam of the HID library's hidraw backend (HidrawKernel.h) for
// the machine of DoubleConfig.h. Opening a node listed there answers one end
// of a socketpair(AF_UNIX, SOCK_SEQPACKET), which keeps report boundaries as
// hidraw does; a pump thread carries the reports between its other end and
// the simulated module, re-framed at the lengths the node's report
// descriptor declares. The module is opened with the first report the
// library writes, as a real device hears nothing of a node that is only
// opened, locked and asked for its descriptor. Like hidraw:
// - the node's removal hangs up the descriptor (POLLHUP), and a descriptor
//   once hung up stays dead even when a node appears at its path again;
// - a write blocks while the module does not take reports (the module's
//   hold-write fault), once the few reports the socket holds are queued;
// - the ioctls answer the node's IDs and descriptor, and a node that is not
//   listed is opened for real, so HIDIOCGRAWINFO refuses it (ENOTTY);
// - feature and input report requests fail with EPIPE, as a device that
//   declares none.
#include "HidrawKernel.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DoubleConfig.h"
#include "HidrawSysfs.h"
#include "ReportCodec.h"
#include "ReportDescriptor.h"
#include "SimBackend.h"

using plexio::ReportCodec;

namespace {

struct Node {
    int libFd = -1;  ///< what the library got
    int pumpFd = -1; ///< the pair's other end
    int nodeFd = -1; ///< the node file, which carries the lock
    int stopFd = -1;
    int watchFd = -1; ///< inotify on the node's folder
    hidapidouble::Entry entry;
    std::vector<std::uint8_t> descriptor;
    plexio::ReportLayout layout;
    std::unique_ptr<plexio::BackendDevice> module;
    std::thread pump;

    ~Node()
    {
        for (int fd : {libFd, pumpFd, nodeFd, stopFd, watchFd}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

std::mutex g_mutex;
std::map<int, std::shared_ptr<Node>> g_nodes;

std::shared_ptr<Node> nodeOf(int fd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_nodes.find(fd);
    return it == g_nodes.end() ? nullptr : it->second;
}

// Sends all of bytes to the module, waiting as long as it does not take them.
bool sendToModule(Node &node, const std::uint8_t *bytes, std::size_t length)
{
    const int fd = node.module->pollFd();
    while (length > 0) {
        const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes += n;
            length -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd wait[2] = {{fd, POLLOUT, 0}, {node.stopFd, POLLIN, 0}};
        if (::poll(wait, 2, -1) > 0 && wait[1].revents != 0)
            return false;
    }
    return true;
}

bool connectModule(Node &node)
{
    plexio::DeviceInfo module;
    module.path = plexio::SimBackend::kPathPrefix + node.entry.socket;
    node.module = plexio::SimBackend({node.entry.socket}).open(module);
    if (!node.module)
        return false;
    // A small buffer, so that a module that takes nothing stalls the pump
    // after a few reports rather than after hundreds.
    const int small = 1;
    ::setsockopt(node.module->pollFd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    return true;
}

bool toModule(Node &node, const std::uint8_t *report, std::size_t length)
{
    if (!node.module && !node.entry.socket.empty() && !connectModule(node))
        return false;
    const auto unpacked = ReportCodec::unpack(report, length);
    if (!node.module || !unpacked.valid || unpacked.payload.empty()
        || (unpacked.reportId != ReportCodec::kDataReport && unpacked.reportId != ReportCodec::kControlReport))
        return true; // taken by an interface that ignores it
    for (const ReportCodec::Report &wire :
         ReportCodec::pack(unpacked.reportId, unpacked.payload.data(), unpacked.payload.size())) {
        if (!sendToModule(node, wire.data(), wire.size()))
            return false;
    }
    return true;
}

bool toLibrary(Node &node, const std::uint8_t *report, std::size_t length)
{
    const auto unpacked = ReportCodec::unpack(report, length);
    if (!unpacked.valid || unpacked.payload.empty())
        return true;
    const bool isData = unpacked.reportId == ReportCodec::kDataReport;
    if (!isData && unpacked.reportId != ReportCodec::kControlReport)
        return true;
    for (const auto &sized : ReportCodec::pack(unpacked.reportId, unpacked.payload.data(), unpacked.payload.size(),
                                               isData ? node.layout.inData : node.layout.inControl)) {
        if (::send(node.pumpFd, sized.data(), sized.size(), MSG_NOSIGNAL) != ssize_t(sized.size()))
            return false;
    }
    return true;
}

void pump(Node &node)
{
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        pollfd fds[4] = {{node.stopFd, POLLIN, 0},
                         {node.pumpFd, POLLIN, 0},
                         {node.watchFd, POLLIN, 0},
                         {node.module ? node.module->pollFd() : -1, POLLIN, 0}};
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        if (fds[2].revents != 0) {
            while (::read(node.watchFd, buffer.data(), buffer.size()) > 0) {
            }
            if (!hidapidouble::nodeExists(node.entry.node))
                break; // unplugged
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::recv(node.pumpFd, buffer.data(), buffer.size(), 0);
            if (n <= 0 || !toModule(node, buffer.data(), std::size_t(n)))
                break;
        } else if (fds[1].revents != 0) {
            break;
        }
        if (fds[3].revents != 0) {
            const int n = node.module->readReport(buffer.data(), ReportCodec::kReportSize, 0);
            if (n < 0 || (n > 0 && !toLibrary(node, buffer.data(), std::size_t(n))))
                break; // the module went away: as an unplug
        }
    }
    // The library's end hangs up, for good.
    ::shutdown(node.pumpFd, SHUT_RDWR);
}

int failWith(int code)
{
    errno = code;
    return -1;
}

int openListed(const hidapidouble::Entry &listed, const char *path)
{
    auto node = std::make_shared<Node>();
    node->entry = listed;
    node->nodeFd = ::open(path, O_RDWR | O_CLOEXEC);
    if (node->nodeFd < 0)
        return -1;
    if (!node->entry.socket.empty() && !hidapidouble::present(node->entry)) {
        node.reset();
        return failWith(ENODEV);
    }
    plexio::HidrawSysfs().reportDescriptor(path, node->descriptor);
    node->layout = plexio::ReportDescriptor::parse(node->descriptor.data(), node->descriptor.size()).layout();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        const int code = errno;
        node.reset();
        return failWith(code);
    }
    node->libFd = pair[0];
    node->pumpFd = pair[1];
    // Small, so that a pump held by its module stalls the library's writer soon.
    const int small = 1;
    ::setsockopt(node->libFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    node->stopFd = ::eventfd(0, EFD_CLOEXEC);
    node->watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string folder = node->entry.node.substr(0, node->entry.node.find_last_of('/'));
    ::inotify_add_watch(node->watchFd, folder.c_str(), IN_DELETE | IN_MOVED_FROM);
    Node *raw = node.get();
    node->pump = std::thread([raw] { pump(*raw); });
    const int fd = node->libFd;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_nodes[fd] = std::move(node);
    return fd;
}

} // namespace

namespace plexio {
namespace hidrawkernel {

int openNode(const char *path)
{
    const auto config = hidapidouble::currentConfig();
    for (const hidapidouble::Entry &entry : config->devices) {
        if (entry.node == path)
            return openListed(entry, path);
    }
    return ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
}

int lockNode(int fd)
{
    const auto node = nodeOf(fd);
    return ::flock(node ? node->nodeFd : fd, LOCK_EX | LOCK_NB);
}

int control(int fd, unsigned long request, void *argument)
{
    const auto node = nodeOf(fd);
    if (!node)
        return ::ioctl(fd, request, argument);
    if (request == HIDIOCGRAWINFO) {
        auto *info = static_cast<hidraw_devinfo *>(argument);
        info->bustype = 3; // BUS_USB
        info->vendor = static_cast<__s16>(node->entry.info.vendorId);
        info->product = static_cast<__s16>(node->entry.info.productId);
        return 0;
    }
    if (request == HIDIOCGRDESCSIZE) {
        *static_cast<int *>(argument) = int(node->descriptor.size());
        return 0;
    }
    if (request == HIDIOCGRDESC) {
        auto *descriptor = static_cast<hidraw_report_descriptor *>(argument);
        if (descriptor->size > node->descriptor.size()) {
            errno = EINVAL;
            return -1;
        }
        std::memcpy(descriptor->value, node->descriptor.data(), descriptor->size);
        return 0;
    }
    errno = _IOC_TYPE(request) == 'H' ? EPIPE : ENOTTY;
    return -1;
}

int closeNode(int fd)
{
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_nodes.find(fd);
        if (it == g_nodes.end())
            return ::close(fd);
        node = std::move(it->second);
        g_nodes.erase(it);
    }
    const std::uint64_t one = 1;
    if (::write(node->stopFd, &one, sizeof one) < 0) {
        // The counter is readable already.
    }
    node->pump.join();
    return 0; // the node's descriptors close with it, the lock among them
}

} // namespace hidrawkernel
} // namespace plexio
