#include "ssh/runtime.hpp"

#include <libssh/libssh.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

namespace moriv::ssh {

namespace {

struct Runtime {
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);

    Runtime() {
        ssh_init();
        unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
        for (unsigned i = 0; i < n; ++i) {
            std::thread t([this] {
                // A write to a socket the server reset must not end the program.
                sigset_t block;
                sigemptyset(&block);
                sigaddset(&block, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &block, nullptr);
                io.run();
            });
            pthread_setname_np(t.native_handle(), "moriv-ssh");
            t.detach();
        }
    }
};

}  // namespace

boost::asio::io_context& runtime() {
    // Deliberately never destroyed: sessions may still hold work on it while the process exits.
    static Runtime* r = new Runtime();
    return r->io;
}

}  // namespace moriv::ssh
