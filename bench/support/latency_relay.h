#pragma once

// A TCP relay on 127.0.0.1 that puts a wide-area link between the program and
// the database server: every chunk waits a one-way delay in each direction,
// order is kept, and each upstream connection opens one round trip after the
// client connected (the TCP handshake). Bytes pass untouched, TLS included.
//
// It runs on a thread of its own with its own poll loop, so the program's
// event loop under measurement carries none of its work.
//
// It counts the request/answer turns it carried: a connect is one turn (the
// handshake, answered by the server's greeting), and every burst from the
// client that follows an answer from the server (or the connect) starts one.

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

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

    int turns() const { return m_turns.load(); }
    int connects() const { return m_connects.load(); }
    void resetCounts()
    {
        m_turns.store(0);
        m_connects.store(0);
    }

private:
    void loop();

    struct Loop;
    std::unique_ptr<Loop> m_loop;
    int m_port = 0;
    std::atomic<qint64> m_delayUs{0};
    std::atomic<int> m_turns{0};
    std::atomic<int> m_connects{0};
    std::thread m_thread;
};
