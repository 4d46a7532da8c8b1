#pragma once
// The asynchronous runtime of the SSH sessions: the shared worker pool's io_context. Only the
// translation units that drive sessions include Asio itself.
namespace boost::asio {
class io_context;
}

namespace moriv::ssh {

// The pool's io_context, with the SSH library set up on first use. Its handlers must not block:
// a command waits for a session's answer on its own queue's thread, never on a handler.
boost::asio::io_context& runtime();

}  // namespace moriv::ssh
