#include "ssh/runtime.hpp"

#include <libssh/libssh.h>

#include <chrono>
#include <cstdlib>

#include "lib/work_queue.hpp"

namespace moriv::ssh {

boost::asio::io_context& runtime() {
    static const bool ready = [] {
        ssh_init();
        // Registered after the crypto library's and the logger's own exit handlers, so it runs
        // before them: no session's handler may still encrypt or log while those are torn down.
        std::atexit(+[] { WorkPool::shared().stop(std::chrono::milliseconds(2000)); });
        return true;
    }();
    (void)ready;
    return WorkPool::shared().io();
}

}  // namespace moriv::ssh
