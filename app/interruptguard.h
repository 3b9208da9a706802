#pragma once

class ExtractionSession;

// While it lives, SIGINT, SIGTERM and SIGHUP ask the session to stop at its next read, so that the
// run can remove what it wrote; a second signal ends the process at once.
class InterruptGuard
{
public:
    explicit InterruptGuard(ExtractionSession &session);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    // The signal that stopped the run, or 0.
    int caught() const;
};
