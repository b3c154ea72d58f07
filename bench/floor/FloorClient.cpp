// SPDX-License-Identifier: Apache-2.0
// brix-bench-floor: the least a host can do to run a list of frames on a
// reader, as the floor under the engine's rows. Plain C++ on raw termios, no
// Qt and nothing shared with the tool: it writes each frame, waits for its
// reply (up to the CR that ends a frame, or 512 bytes for a dump request),
// and keeps the same command interval as the engine, timed the same way
// (from the end of a reply, a rest of 10 ms or more not slept).
//
//   brix-bench-floor TTY BAUD INTERVAL_MS FRAMES
//
// FRAMES holds one frame a line in hexadecimal. Prints "SECONDS SHORT_GAPS",
// the time from the first frame's write to the last reply's last byte and
// the number of gaps shorter than the interval.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr long long kNsPerMs = 1000000;
constexpr long long kMaxSleepNs = 10 * kNsPerMs;
constexpr int kReplyTimeoutMs = 500;
constexpr size_t kDumpLength = 512;
const Bytes kDumpRequest{0x02, 'Y', 0x0D};

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void sleepUntil(long long deadline)
{
    timespec ts{};
    ts.tv_sec = time_t(deadline / 1000000000LL);
    ts.tv_nsec = long(deadline % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

speed_t speedOf(long baud)
{
    switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

int openLine(const char *path, long baud)
{
    const int fd = open(path, O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0 || speedOf(baud) == B0) {
        close(fd);
        return -1;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speedOf(baud));
    cfsetospeed(&tio, speedOf(baud));
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    return fd;
}

bool readFrames(const char *path, std::vector<Bytes> *frames)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        Bytes frame;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            frame.push_back((unsigned char)std::strtoul(line.substr(i, 2).c_str(), nullptr, 16));
        frames->push_back(frame);
    }
    return !frames->empty();
}

bool writeAll(int fd, const Bytes &frame)
{
    size_t done = 0;
    while (done < frame.size()) {
        const ssize_t n = write(fd, frame.data() + done, frame.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

/// Reads until the reply is complete: the CR of a frame, or a dump's bytes.
bool readReply(int fd, bool bDump)
{
    size_t received = 0;
    unsigned char buffer[1024];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kReplyTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        received += size_t(n);
        if (bDump ? received >= kDumpLength : std::memchr(buffer, 0x0D, size_t(n)) != nullptr)
            return true;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: brix-bench-floor TTY BAUD INTERVAL_MS FRAMES\n");
        return 2;
    }
    const long baud = std::strtol(argv[2], nullptr, 10);
    const long long intervalNs = std::strtoll(argv[3], nullptr, 10) * kNsPerMs;
    std::vector<Bytes> frames;
    if (!readFrames(argv[4], &frames)) {
        std::fprintf(stderr, "brix-bench-floor: no frames in %s\n", argv[4]);
        return 1;
    }
    const int fd = openLine(argv[1], baud);
    if (fd < 0) {
        std::fprintf(stderr, "brix-bench-floor: cannot open %s at %ld: %s\n", argv[1], baud, std::strerror(errno));
        return 1;
    }
    // The same timer slack as the engine's thread.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    int shortGaps = 0;
    long long lastEnd = -1; // end of the last transaction's reply; -1: none yet
    const long long start = nowNs();
    for (const Bytes &frame : frames) {
        const bool bDump = frame == kDumpRequest;
        if (!bDump && lastEnd >= 0) {
            const long long deadline = lastEnd + intervalNs;
            const long long rest = deadline - nowNs();
            if (rest > 0 && rest < kMaxSleepNs)
                sleepUntil(deadline);
            if (nowNs() - lastEnd < intervalNs)
                ++shortGaps;
        }
        if (!writeAll(fd, frame) || !readReply(fd, bDump)) {
            std::fprintf(stderr, "brix-bench-floor: no reply to frame %zu\n", size_t(&frame - frames.data()));
            close(fd);
            return 1;
        }
        if (!bDump)
            lastEnd = nowNs();
    }
    const double seconds = double(nowNs() - start) / 1e9;
    close(fd);
    std::printf("%.6f %d\n", seconds, shortGaps);
    return 0;
}
