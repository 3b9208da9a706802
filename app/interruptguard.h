#pragma once

class ExtractionSession;

// While it lives, SIGINT, SIGTERM and SIGHUP ask the session to stop at its next read, so that the
// run can remove what it wrote; a second signal ends the process at once. A stop the session
// refuses, once the run is past stopping, changes nothing; nor does a first signal after the guard
// is gone (its handler stays to the end of the process).
class InterruptGuard
{
public:
    explicit InterruptGuard(ExtractionSession &session);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    // The first signal that came, or 0; it stopped the run only if the run did not succeed.
    int caught() const;
};
