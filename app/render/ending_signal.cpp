#include "render/ending_signal.h"

#include <csignal>
#include <initializer_list>

namespace glimm::app {
namespace {

volatile std::sig_atomic_t endingSignal = 0;

void noteEndingSignal(int signal)
{
    endingSignal = signal;
}

} // namespace

void CatchEndingSignals()
{
    // Without SA_RESTART: a write blocked on a pipe whose reader has stopped returns, and
    // the render ends within a moment of the signal.
    struct sigaction action {};
    action.sa_handler = noteEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    // A file past the size limit fails its write with "File too large", which the render
    // says and cleans up after, rather than ending the program where it stands.
    std::signal(SIGXFSZ, SIG_IGN);
}

int CaughtEndingSignal()
{
    return endingSignal;
}

} // namespace glimm::app
