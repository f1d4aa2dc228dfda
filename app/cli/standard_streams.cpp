#include "cli/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace glimm::app {

void FillClosedStandardStreams()
{
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
            // Standard output opened for reading only: what the program would print there
            // (help, a GIF) still fails as it would have, and is said on standard error.
            const int nothing = ::open("/dev/null", stream == STDERR_FILENO ? O_WRONLY : O_RDONLY);
            // open() takes the lowest free number, which is this one.
            if (nothing >= 0 && nothing != stream) {
                ::dup2(nothing, stream);
                ::close(nothing);
            }
        }
    }
}

} // namespace glimm::app
