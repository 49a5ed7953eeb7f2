#pragma once

// A TCP relay on 127.0.0.1 that puts a wide-area link between the program and
// the database server: every chunk waits a one-way delay in each direction,
// order is kept, and each upstream connection opens one round trip after the
// client connected (the TCP handshake). Bytes pass untouched, TLS included.
// The delay runs from when the chunk arrived (the kernel's stamp), and the
// relay's thread waits out the last moments before a due time awake, so that
// its own wake-ups add nothing to the link.
//
// It runs on a thread of its own with its own poll loop, so the program's
// event loop under measurement carries none of its work.
//
// It counts the request/answer turns it carried: a connect is one turn (the
// handshake, answered by the server's greeting), and every burst from the
// client that follows an answer from the server (or the connect) starts one.
//
// It can also stall, as a router that lost its mapping: nothing passes either
// way and no new connection reaches the server, while both ends keep their
// sockets open and see no close. Once it forwards again, what waited goes on
// in order, as TCP's retransmits would bring it.

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LatencyRelay {
public:
    // Starts listening at once; `upstreamPort` on `upstreamHost` (an IPv4
    // address) is the real server.
    LatencyRelay(const QString &upstreamHost, int upstreamPort);
    ~LatencyRelay();
    LatencyRelay(const LatencyRelay &) = delete;
    LatencyRelay &operator=(const LatencyRelay &) = delete;

    int port() const { return m_port; }

    // Applies to chunks read from now on; a round trip is twice this.
    void setOneWayDelayMs(int ms) { m_delayUs.store(qint64(ms) * 1000); }
    int roundTripMs() const { return int(m_delayUs.load() / 500); }

    void setStalled(bool on);

    int turns() const { return m_turns.load(); }
    int connects() const { return m_connects.load(); }
    void resetCounts()
    {
        m_turns.store(0);
        m_connects.store(0);
        std::lock_guard<std::mutex> lock(m_traceLock);
        m_trace.clear();
    }

    // With tracing on, every chunk read and delivered is noted: where the time of an
    // action goes between the answers and the next requests.
    struct Read {
        qint64 atUs; // steady clock
        bool fromServer;
        qint64 bytes; // 0: end of stream
        bool connect; // a client connected (no bytes)
        qint64 lateUs = -1; // for a delivery: how long after its due time it left
    };
    void setTracing(bool on) { m_tracing.store(on); }
    std::vector<Read> trace() const
    {
        std::lock_guard<std::mutex> lock(m_traceLock);
        return m_trace;
    }

private:
    void loop();
    void note(const Read &read)
    {
        if (!m_tracing.load())
            return;
        std::lock_guard<std::mutex> lock(m_traceLock);
        m_trace.push_back(read);
    }

    struct Loop;
    std::unique_ptr<Loop> m_loop;
    int m_port = 0;
    std::atomic<qint64> m_delayUs{0};
    std::atomic<bool> m_stalled{false};
    std::atomic<int> m_turns{0};
    std::atomic<int> m_connects{0};
    std::atomic<bool> m_tracing{false};
    mutable std::mutex m_traceLock;
    std::vector<Read> m_trace;
    std::thread m_thread;
};
