#pragma once
// The asynchronous runtime of the SSH sessions: one io_context on a small pool of threads for the
// whole process. Only the translation units that drive sessions include Asio itself.
namespace boost::asio {
class io_context;
}

namespace moriv::ssh {

// Created on first use and kept until the process ends; its threads are never joined.
boost::asio::io_context& runtime();

}  // namespace moriv::ssh
