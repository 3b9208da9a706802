#include "app/interruptguard.h"

#include "archive/run/extractionsession.h"

#include <atomic>
#include <csignal>
#include <iterator>

namespace {
constexpr int GuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> caughtSignal{0};
std::atomic<ExtractionSession *> guarded{nullptr};

void onSignal(int signalNumber)
{
    int none = 0;
    if (!caughtSignal.compare_exchange_strong(none, signalNumber)) {
        // Asked twice: the clean-up, or the end of a run past stopping, is not waited for.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    // Atomic operations only, safe in a handler. Refused when the run is past stopping (or over):
    // it then ends as it is.
    if (ExtractionSession *session = guarded.load())
        session->requestStop();
}
} // namespace

InterruptGuard::InterruptGuard(ExtractionSession &session)
{
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<ExtractionSession *>::is_always_lock_free);
    guarded = &session;
    caughtSignal = 0;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : GuardedSignals)
        sigaction(signalNumber, &action, nullptr);
}

InterruptGuard::~InterruptGuard()
{
    // The handler stays to the end of the process: past the run, a first signal is too late to
    // stop anything and must not end the process by it while a finished folder stays.
    guarded = nullptr;
}

int InterruptGuard::caught() const
{
    return caughtSignal.load();
}
