#include "app/interruptguard.h"

#include "archive/extractionsession.h"

#include <atomic>
#include <csignal>
#include <iterator>

namespace {
constexpr int GuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> caughtSignal{0};
ExtractionSession *guarded = nullptr;
struct sigaction previous[std::size(GuardedSignals)];

void onSignal(int signalNumber)
{
    int none = 0;
    if (!caughtSignal.compare_exchange_strong(none, signalNumber)) {
        // Asked twice: the clean-up is not waited for.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    guarded->requestStop(); // an atomic store: safe in a handler
}
} // namespace

InterruptGuard::InterruptGuard(ExtractionSession &session)
{
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
    guarded = &session;
    caughtSignal = 0;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(GuardedSignals); ++i)
        sigaction(GuardedSignals[i], &action, &previous[i]);
}

InterruptGuard::~InterruptGuard()
{
    for (std::size_t i = 0; i < std::size(GuardedSignals); ++i)
        sigaction(GuardedSignals[i], &previous[i], nullptr);
    guarded = nullptr;
}

int InterruptGuard::caught() const
{
    return caughtSignal.load();
}
