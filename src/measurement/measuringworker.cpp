#include "measurement/measuringworker.h"

#include "measurement/audiofilemeter.h"
#include "measurement/measuringprotocol.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace quorla {

namespace {

// Writes a whole message to standard output; false when the program is gone.
bool send(const MeasuringMessage& message) {
    const std::string line = message.line();
#ifdef _WIN32
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
           std::fflush(stdout) == 0;
#else
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= std::size_t(n);
    }
    return true;
#endif
}

// The next message from the program; nothing (Invalid) at the end of its input.
bool receive(MeasuringMessage* message) {
    std::string line;
    if (!std::getline(std::cin, line))
        return false;
    *message = MeasuringMessage::read(line);
    return true;
}

// The test hook: a crash as a decoder bug would cause it, with no core file left behind.
void crashIfAsked(const std::string& path) {
    const char* name = std::getenv(MeasuringWorker::kCrashVariable);
    if (!name || path != name)
        return;
#ifndef _WIN32
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#endif
    std::signal(SIGSEGV, SIG_DFL); // a sanitizer's handler would turn it into an exit status
    std::raise(SIGSEGV);
}

} // namespace

bool MeasuringWorker::requested(int argc, char** argv) {
    return argc >= 2 && std::strcmp(argv[1], kArgument) == 0;
}

int MeasuringWorker::run(int argc, char** argv) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc >= 3 && std::atol(argv[2]) != long(::getppid()))
        return 0; // the program ended before the kill was asked for
#else
    (void)argc;
    (void)argv;
#endif
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGPIPE, SIG_DFL); // a write to a program that is gone ends this one
#endif
    std::ios::sync_with_stdio(false);
    const std::atomic<bool> never{false}; // a job is cancelled by ending this process
    MeasuringMessage message;
    while (receive(&message)) {
        if (message.kind != MeasuringMessage::Kind::Job)
            return 2; // out of step with the program
        const MeasuringJob job = message.job;
        AudioFileMeter meter;
        std::string error;
        const bool opened = meter.open(job.path, job.stream, nullptr, &error);
        if (!send(MeasuringMessage::openedMessage(opened ? std::string() : error, meter.stream())))
            return 1;
        if (!opened)
            continue;
        std::optional<double> until = job.until;
        if (job.waitForGo) {
            if (!receive(&message))
                return 0;
            if (message.kind != MeasuringMessage::Kind::Go)
                return 2;
            until = message.until;
        }
        bool sent = true;
        MeterRunOutcome outcome;
        meter.run(
            job.from, job.countFrom, until, never,
            [&](std::vector<MeterBlock>&& blocks) {
                sent = sent && send(MeasuringMessage::blocksMessage(std::move(blocks)));
            },
            &outcome);
        crashIfAsked(job.path);
        if (!sent || !send(MeasuringMessage::doneMessage(std::move(outcome))))
            return 1;
    }
    return 0;
}

} // namespace quorla
