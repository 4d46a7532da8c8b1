/*
 * Serves canned HTTPS answers on a loopback port from blocking threads: one accepts, and each
 * connection gets its own thread for a single request. A connection does the handshake, reads and
 * records the request, looks up its route, answers as the reply's kind says and closes. Routes,
 * recorded requests, open descriptors and the stop flag are shared between the test's thread and
 * these threads under one mutex. The certificate files must exist before the server is
 * constructed. Destruction first raises the flag and unblocks the threads, then joins them, since
 * a thread may be sitting in an accept, a read or a wait.
 */
#include "updater/fake_update_server.hpp"

#include <sys/socket.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace moriv::test {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Runs openssl three times through the shell: a self-signed CA, a server key with its signing
// request, then the CA's signature over that request. The directory must already exist, and its
// path must hold no single quote because the commands quote it that way.
TestCa TestCa::make(const std::filesystem::path& dir, const std::string& san) {
    TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const std::string d = dir.string();
    // The temporary stream closes at the end of this statement, so the extension file is complete
    // on disk before the third command reads it.
    std::ofstream(dir / "ext.cnf") << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n";
    const std::string cmds[] = {
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Moriv Test CA'"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
        " -keyout '" +
            d + "/ca.key' -out '" + d + "/ca.pem'",
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=fake update server'"
        " -keyout '" +
            d + "/server.key' -out '" + d + "/server.csr'",
        "openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
            "/ca.key'"
            " -CAcreateserial -days 2 -extfile '" +
            d + "/ext.cnf' -out '" + d + "/server.pem'",
    };
    // The order matters: the third command reads the CA and the request that the first two wrote.
    // Output is discarded, so the exception carries the command to run by hand.
    for (const auto& c : cmds)
        if (std::system((c + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("openssl failed: " + c);
    return ca;
}

struct FakeUpdateServer::Impl {
    asio::io_context io;
    ssl::context tls{ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;
    std::thread accept_thread;
    mutable std::mutex mutex;
    std::condition_variable stopped_cv;
    bool stopping = false;
    std::map<std::string, Reply> routes;
    std::vector<SeenRequest> seen;
    std::vector<std::thread> connections;
    // Connections still being served; the destructor shuts these down to end their blocking reads.
    std::set<int> open_fds;

    void accept_loop() {
        while (true) {
            auto sock = std::make_shared<tcp::socket>(io);
            boost::system::error_code ec;
            acceptor.accept(*sock, ec);
            // Held from the stop check to the insertion, so a new connection is either dropped
            // here or already listed when the destructor walks the descriptors.
            std::lock_guard l(mutex);
            // Tested before the accept error, so the destructor's wake-up ends the loop whether or
            // not its connection succeeded.
            if (stopping) return;
            if (ec) continue;
            open_fds.insert(sock->native_handle());
            connections.emplace_back([this, sock] { serve(sock); });
        }
    }

    void serve(std::shared_ptr<tcp::socket> sock) {
        const int fd = sock->native_handle();
        try {
            boost::beast::ssl_stream<tcp::socket&> stream(*sock, tls);
            stream.handshake(ssl::stream_base::server);
            boost::beast::flat_buffer buffer;
            http::request<http::string_body> req;
            http::read(stream, buffer, req);
            SeenRequest r{std::string(req.target()), {}};
            for (const auto& f : req) {
                std::string name(f.name_string());
                // Lower case lets tests look a header up whatever case the client used; a repeated
                // header keeps its last value.
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                r.headers[name] = std::string(f.value());
            }
            // "/a?x=1" is looked up as "/a" while the recorded target keeps the query. Without a
            // '?' the whole target is taken.
            const std::string path = r.target.substr(0, r.target.find('?'));
            Reply reply{404, "not found", {}, Reply::Kind::Normal};
            {
                // Recorded before anything is sent, so a client that has its answer will find its
                // request in requests().
                std::lock_guard l(mutex);
                seen.push_back(r);
                if (auto it = routes.find(path); it != routes.end()) reply = it->second;
            }
            if (reply.kind == Reply::Kind::Silent) {
                std::unique_lock l(mutex);
                // Holds the connection open without a byte of answer until the server is
                // destroyed, even if the client has given up by then.
                stopped_cv.wait(l, [&] { return stopping; });
            } else {
                std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Fake\r\nConnection: close\r\n";
                for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
                std::string body = reply.body;
                // The length is taken before the body is halved: a 10-byte body announces 10 and
                // then sends 5.
                if (reply.kind != Reply::Kind::NoLength)
                    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
                if (reply.kind == Reply::Kind::CutHalf) body.resize(body.size() / 2);
                head += "\r\n";
                asio::write(stream, asio::buffer(head));
                asio::write(stream, asio::buffer(body));
                if (reply.kind == Reply::Kind::CutHalf) {
                    // An abrupt end: no TLS close, the client sees the body cut short.
                    ::shutdown(fd, SHUT_RDWR);
                } else {
                    // The error is dropped because the client may close its side first.
                    boost::system::error_code ec;
                    stream.shutdown(ec);
                }
            }
        } catch (const std::exception&) {
            // A client that gave up, or a refused certificate: nothing to answer.
        }
        // Reached after an answer and after an exception alike. The descriptor leaves the set
        // before the socket closes, so the destructor can't shut down a number the system has
        // since given to something else.
        std::lock_guard l(mutex);
        open_fds.erase(fd);
    }
};

FakeUpdateServer::FakeUpdateServer(const TestCa& ca) : impl_(std::make_unique<Impl>()) {
    impl_->tls.use_certificate_chain_file(ca.cert_file.string());
    impl_->tls.use_private_key_file(ca.key_file.string(), ssl::context::pem);
    // Port 0 lets the system pick a free port, which is read back after listening, so servers can
    // run side by side.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // Started last, since the thread uses the acceptor and the TLS context at once.
    impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

FakeUpdateServer::~FakeUpdateServer() {
    {
        std::lock_guard l(impl_->mutex);
        impl_->stopping = true;
        // Shut down rather than closed: the descriptor still belongs to the connection's socket.
        for (int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->stopped_cv.notify_all();
    // Wakes the blocking accept.
    {
        boost::system::error_code ec;
        tcp::socket poke(impl_->io);
        poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), impl_->port), ec);
    }
    // Once the accept thread has ended, no connection can be added, so the list taken below is
    // complete.
    impl_->accept_thread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard l(impl_->mutex);
        // Taken out under the lock but joined without it: a connection thread locks the same mutex
        // as it finishes, so joining with it held would deadlock.
        threads.swap(impl_->connections);
    }
    for (auto& t : threads) t.join();
}

std::uint16_t FakeUpdateServer::port() const { return impl_->port; }

std::string FakeUpdateServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void FakeUpdateServer::route(const std::string& path, Reply reply) {
    std::lock_guard l(impl_->mutex);
    impl_->routes[path] = std::move(reply);
}

std::vector<SeenRequest> FakeUpdateServer::requests() const {
    std::lock_guard l(impl_->mutex);
    return impl_->seen;
}

}  // namespace moriv::test
