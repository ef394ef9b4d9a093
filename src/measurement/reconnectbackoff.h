#pragma once

namespace quorla {

// The waits between attempts to reach a server that is not there: the first short, each next
// one twice the last, up to a ceiling. A server that comes back soon is found soon; one that
// stays away costs a few wake-ups a minute.
class ReconnectBackoff {
public:
    static constexpr int kFirstMs = 1000;    // the wait after the first failure, ms
    static constexpr int kCeilingMs = 30000; // the longest wait, ms

    explicit ReconnectBackoff(int firstMs = kFirstMs, int ceilingMs = kCeilingMs);

    // The wait before the next attempt, ms; each call doubles the following one.
    int next();
    // The server was reached: the next loss starts again from the first wait.
    void reset();

private:
    int firstMs_;   // ms
    int ceilingMs_; // ms
    int nextMs_;    // what next() gives, ms
};

} // namespace quorla
