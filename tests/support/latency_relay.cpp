#include "support/latency_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <chrono>
#include <deque>
#include <limits>
#include <list>
#include <stdexcept>
#include <string>

namespace {

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 realNowUs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Non-blocking, no batching, and every read stamped by the kernel with when
// its bytes arrived: the delay runs from then, not from when this thread got
// round to reading them.
void prepare(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
}

// A read of `fd` into `buffer`, with when (steady clock) its last bytes
// arrived in the socket.
ssize_t readStamped(int fd, char *buffer, size_t size, qint64 &arrivedUs)
{
    iovec io{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, 0);
    arrivedUs = nowUs();
    if (n <= 0)
        return n;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            const qint64 ago = realNowUs() - (qint64(stamp.tv_sec) * 1000000 + stamp.tv_nsec / 1000);
            arrivedUs -= std::clamp<qint64>(ago, 0, 1000000);
        }
    }
    return n;
}

// A due time is not left to the timer alone: the thread wakes this much
// early and waits out the rest awake, as a wire would not be late.
constexpr qint64 kAwakeUs = 300;

struct Chunk {
    qint64 dueUs = 0;
    std::string bytes; // empty: the sender's end of stream
};

// One direction's far end: the socket written to and what waits for it.
struct Outbound {
    int fd = -1;
    std::deque<Chunk> queue;
    size_t written = 0; // of the front chunk
    bool blocked = false; // waiting for the socket to take more
    bool readDone = false; // this socket's own peer has ended its stream
};

enum class Direction { None, Up, Down };

struct Link {
    Outbound client; // carries server→client chunks
    Outbound server; // carries client→server chunks
    qint64 connectAtUs = 0;
    bool connected = false;
    bool dead = false;
    Direction last = Direction::None;
};

// What an epoll event names: a link's socket, or one of the loop's own.
struct Tag {
    Link *link = nullptr;
    bool serverSide = false;
};

} // namespace

struct LatencyRelay::Loop {
    LatencyRelay *owner = nullptr;
    int epoll = -1;
    int listener = -1;
    int timer = -1;
    int wake = -1;
    sockaddr_in upstream{};
    std::list<Link> links;
    std::list<Tag> tags;
    std::atomic<bool> stop{false};

    ~Loop()
    {
        for (Link &link : links)
            closeLink(link);
        for (int fd : {listener, timer, wake, epoll})
            if (fd >= 0)
                ::close(fd);
    }

    void watch(int fd, Link *link, bool serverSide, uint32_t events)
    {
        tags.push_back(Tag{link, serverSide});
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = &tags.back();
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
    }

    void rewatch(Outbound &side, Link &link, bool serverSide)
    {
        epoll_event ev{};
        ev.events = (side.readDone ? 0u : uint32_t(EPOLLIN)) | (side.blocked ? uint32_t(EPOLLOUT) : 0u);
        for (Tag &tag : tags)
            if (tag.link == &link && tag.serverSide == serverSide)
                ev.data.ptr = &tag;
        epoll_ctl(epoll, EPOLL_CTL_MOD, side.fd, &ev);
    }

    void closeLink(Link &link)
    {
        for (Outbound *side : {&link.client, &link.server})
            if (side->fd >= 0) {
                epoll_ctl(epoll, EPOLL_CTL_DEL, side->fd, nullptr);
                ::close(side->fd);
                side->fd = -1;
            }
        link.dead = true;
    }

    void accept(std::atomic<int> &turns, std::atomic<int> &connects, qint64 delayUs)
    {
        for (;;) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            prepare(fd);
            links.emplace_back();
            Link &link = links.back();
            link.client.fd = fd;
            // The TCP handshake of the far link: one round trip before the
            // server hears of us.
            link.connectAtUs = nowUs() + 2 * delayUs;
            link.last = Direction::Up;
            ++turns;
            ++connects;
            owner->note(Read{nowUs(), false, 0, true});
            watch(fd, &link, false, EPOLLIN);
        }
    }

    void connectUpstream(Link &link)
    {
        link.connected = true;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Loopback: the connect itself is immediate.
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&upstream), sizeof upstream) != 0) {
            if (fd >= 0)
                ::close(fd);
            closeLink(link);
            return;
        }
        prepare(fd);
        link.server.fd = fd;
        watch(fd, &link, true, EPOLLIN);
    }

    // Reads what `from` has; it leaves for `to` after the delay.
    void readFrom(Link &link, bool serverSide, std::atomic<int> &turns, qint64 delayUs)
    {
        Outbound &from = serverSide ? link.server : link.client;
        Outbound &to = serverSide ? link.client : link.server;
        const Direction direction = serverSide ? Direction::Down : Direction::Up;
        char buffer[65536];
        for (;;) {
            qint64 arrived = 0;
            const ssize_t n = readStamped(from.fd, buffer, sizeof buffer, arrived);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            const qint64 due = arrived + delayUs;
            owner->note(Read{arrived, serverSide, n > 0 ? qint64(n) : 0, false});
            if (n <= 0) {
                from.readDone = true;
                to.queue.push_back(Chunk{due, {}});
                rewatch(from, link, serverSide);
                return;
            }
            if (direction == Direction::Up && link.last != Direction::Up)
                ++turns;
            link.last = direction;
            to.queue.push_back(Chunk{due, std::string(buffer, size_t(n))});
        }
    }

    void flush(Link &link, bool serverSide, qint64 now)
    {
        Outbound &side = serverSide ? link.server : link.client;
        if (side.fd < 0)
            return;
        const bool wasBlocked = side.blocked;
        side.blocked = false;
        while (!side.queue.empty() && side.queue.front().dueUs <= now) {
            Chunk &chunk = side.queue.front();
            if (chunk.bytes.empty()) {
                shutdown(side.fd, SHUT_WR);
                side.queue.pop_front();
                continue;
            }
            const ssize_t n = ::send(side.fd, chunk.bytes.data() + side.written, chunk.bytes.size() - side.written,
                                     MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                side.blocked = true;
                break;
            }
            if (n < 0) {
                closeLink(link);
                return;
            }
            side.written += size_t(n);
            if (side.written == chunk.bytes.size()) {
                owner->note(Read{now, !serverSide, qint64(chunk.bytes.size()), false, nowUs() - chunk.dueUs});
                side.written = 0;
                side.queue.pop_front();
            }
        }
        if (side.blocked != wasBlocked)
            rewatch(side, link, serverSide);
    }

    qint64 nextDue() const
    {
        qint64 next = std::numeric_limits<qint64>::max();
        if (owner->m_stalled.load())
            return next; // nothing leaves until it forwards again
        for (const Link &link : links) {
            if (link.dead)
                continue;
            if (!link.connected)
                next = std::min(next, link.connectAtUs);
            for (const Outbound *side : {&link.client, &link.server})
                if (side->fd >= 0 && !side->blocked && !side->queue.empty())
                    next = std::min(next, side->queue.front().dueUs);
        }
        return next;
    }

    void armTimer()
    {
        const qint64 due = nextDue();
        itimerspec wake{};
        if (due != std::numeric_limits<qint64>::max()) {
            // steady_clock is CLOCK_MONOTONIC here; 0 would disarm.
            const qint64 at = std::max<qint64>(due - kAwakeUs, 1);
            wake.it_value.tv_sec = time_t(at / 1000000);
            wake.it_value.tv_nsec = long(at % 1000000) * 1000;
        }
        timerfd_settime(timer, TFD_TIMER_ABSTIME, &wake, nullptr);
    }

    void runDue()
    {
        // Stalled, what was read waits in its queue and new links wait for
        // their upstream connect.
        if (owner->m_stalled.load())
            return;
        const qint64 now = nowUs();
        for (Link &link : links) {
            if (link.dead)
                continue;
            if (!link.connected && link.connectAtUs <= now)
                connectUpstream(link);
            if (link.dead || !link.connected)
                continue;
            flush(link, true, now);
            if (!link.dead)
                flush(link, false, now);
            // Both streams ended and delivered: nothing more can pass.
            if (!link.dead && link.client.readDone && link.server.readDone && link.client.queue.empty()
                && link.server.queue.empty())
                closeLink(link);
        }
        for (auto it = links.begin(); it != links.end();) {
            if (it->dead) {
                Link *gone = &*it;
                tags.remove_if([gone](const Tag &tag) { return tag.link == gone; });
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
};

LatencyRelay::LatencyRelay(const QString &upstreamHost, int upstreamPort) : m_loop(std::make_unique<Loop>())
{
    Loop &l = *m_loop;
    l.owner = this;
    l.upstream.sin_family = AF_INET;
    l.upstream.sin_port = htons(uint16_t(upstreamPort));
    if (inet_pton(AF_INET, upstreamHost.toLatin1().constData(), &l.upstream.sin_addr) != 1)
        throw std::runtime_error("the relay's server must be an IPv4 address");

    l.epoll = epoll_create1(EPOLL_CLOEXEC);
    l.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    l.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    l.listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in here{};
    here.sin_family = AF_INET;
    here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof here;
    if (l.epoll < 0 || l.timer < 0 || l.wake < 0 || l.listener < 0
        || bind(l.listener, reinterpret_cast<sockaddr *>(&here), sizeof here) != 0 || listen(l.listener, 16) != 0
        || getsockname(l.listener, reinterpret_cast<sockaddr *>(&here), &size) != 0)
        throw std::runtime_error("the relay could not listen");
    m_port = ntohs(here.sin_port);
    for (int fd : {l.listener, l.timer, l.wake}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = uint64_t(fd) << 1 | 1; // odd: one of the loop's own
        epoll_ctl(l.epoll, EPOLL_CTL_ADD, fd, &ev);
    }
    m_thread = std::thread([this] {
        // Timers of this thread fire when asked, not up to 50 us later.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        loop();
    });
}

LatencyRelay::~LatencyRelay()
{
    m_loop->stop.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_loop->wake, &one, sizeof one);
    m_thread.join();
}

void LatencyRelay::setStalled(bool on)
{
    m_stalled.store(on);
    if (!on) {
        // What waited is overdue: the loop sends it at its next turn.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_loop->wake, &one, sizeof one);
    }
}

void LatencyRelay::loop()
{
    Loop &l = *m_loop;
    epoll_event events[32];
    while (!l.stop.load()) {
        l.armTimer();
        const int n = epoll_wait(l.epoll, events, 32, -1);
        for (const qint64 due = l.nextDue(); due - nowUs() <= kAwakeUs && nowUs() < due;) {
        }
        if (n < 0 && errno != EINTR)
            break;
        const qint64 delayUs = m_delayUs.load();
        for (int i = 0; i < n; ++i) {
            const uint64_t word = events[i].data.u64;
            if (word & 1) {
                const int fd = int(word >> 1);
                if (fd == l.listener) {
                    l.accept(m_turns, m_connects, delayUs);
                } else {
                    uint64_t ticks = 0;
                    [[maybe_unused]] ssize_t r = ::read(fd, &ticks, sizeof ticks);
                }
                continue;
            }
            auto *tag = static_cast<Tag *>(events[i].data.ptr);
            Link &link = *tag->link;
            if (link.dead)
                continue;
            Outbound &side = tag->serverSide ? link.server : link.client;
            // A socket that takes more is written by runDue below.
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                if (!side.readDone)
                    l.readFrom(link, tag->serverSide, m_turns, delayUs);
                // Hung up, its end already read: epoll would report it on
                // every wait (a hang-up cannot be masked), spinning this
                // thread while the link waits, stalled, to deliver the rest.
                else if (events[i].events & (EPOLLHUP | EPOLLERR))
                    epoll_ctl(l.epoll, EPOLL_CTL_DEL, side.fd, nullptr);
            }
        }
        l.runDue();
    }
}
