#pragma once
// Loopback servers for the SSH tests and benchmarks: a real OpenSSH sshd, a password server built
// on libssh's server API, raw scripted listeners and a relay that can freeze or cut a transport.
// Everything binds 127.0.0.1 on a port the system picks, lives in its own temporary folder and
// stops by itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/processes.hpp"
#include "support/temp_dir.hpp"

namespace moriv::test {

namespace fs = std::filesystem;

// The file with `mode`, as key and configuration files must be.
inline void write_file(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0600)) {
    write_bytes(p, text);
    fs::permissions(p, mode);
}

inline std::string read_file(const fs::path& p) { return read_bytes(p); }

inline std::string current_user() {
    passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "root";
}

// Runs a program to its end with its output discarded; the exit status.
inline int run(std::vector<std::string> argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A key pair made by ssh-keygen: `path` is the private key, `path`.pub the public one.
struct KeyPair {
    fs::path path;
    std::string public_line() const {
        auto t = read_file(path.string() + ".pub");
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        return t;
    }
};

inline KeyPair make_key(const fs::path& path, const std::string& type, const std::string& passphrase = "") {
    fs::create_directories(path.parent_path());
    std::vector<std::string> argv{"ssh-keygen", "-q", "-t",         type, "-N",
                                  passphrase,   "-C", "moriv-test", "-f", path.string()};
    if (type == "rsa") argv.insert(argv.begin() + 4, {"-b", "2048"});
    if (run(argv) != 0) throw std::runtime_error("ssh-keygen failed for " + path.string());
    return {path};
}

// A TCP listener on 127.0.0.1 with a port the system picked.
inline int listen_loopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

inline int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port nothing listens on at the moment of the call.
inline std::uint16_t free_port() {
    std::uint16_t port = 0;
    ::close(listen_loopback(port));
    return port;
}

// ---- OpenSSH ----

// sshd as a child of the test, in its own process group, with its own host key, configuration
// and authorized keys; it lets the current user in by public key only.
class Sshd {
public:
    explicit Sshd(const std::vector<std::string>& authorized_public_lines, std::string host_key_type = "ed25519",
                  std::string extra_config = "", bool sftp = true)
        : host_key_(make_key(dir_ / ("host_" + host_key_type), host_key_type)),
          extra_config_(std::move(extra_config)),
          sftp_(sftp) {
        ::mkdir("/run/sshd", 0755);
        std::string keys;
        for (const auto& l : authorized_public_lines) keys += l + "\n";
        write_file(dir_ / "authorized_keys", keys);
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start(free_port());
        if (pid_ <= 0) throw std::runtime_error("sshd did not start; see " + (dir_ / "sshd.log").string());
    }
    ~Sshd() { stop(); }
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;

    std::uint16_t port() const { return port_; }
    const KeyPair& host_key() const { return host_key_; }
    // "[127.0.0.1]:port type base64": the line known_hosts holds for this server.
    std::string known_hosts_line(const std::string& host = "127.0.0.1") const {
        auto pub = host_key_.public_line();
        return "[" + host + "]:" + std::to_string(port_) + " " + pub.substr(0, pub.rfind(' '));
    }
    std::string log() const { return read_file(dir_ / "sshd.log"); }
    // The HOME the server gives its sessions: a folder of the test, without start-up files.
    std::string home() const { return (dir_ / "home").string(); }

    // Ends the listener and every connection it serves: connection processes leave the
    // listener's process group, so they are found as its descendants.
    void stop() {
        if (pid_ <= 0) return;
        for (pid_t p : descendants(pid_)) ::kill(p, SIGKILL);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // The server's running processes (zombies left out) whose program is `comm`, such as the
    // "sftp-server" of each SFTP channel when the configuration names that program.
    std::vector<pid_t> running(const std::string& comm) const {
        std::vector<pid_t> out;
        for (const auto& p : processes(pid_))
            if (p.comm == comm && p.state != 'Z') out.push_back(p.pid);
        return out;
    }

private:
    struct Process {
        pid_t pid = 0;
        pid_t ppid = 0;
        char state = '?';
        std::string comm;
    };
    // The processes under `root`, as /proc tells them; one that ends meanwhile is left out.
    static std::vector<Process> processes(pid_t root) {
        std::vector<Process> all;
        for (const auto& e : fs::directory_iterator("/proc")) {
            auto name = e.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            auto stat = read_proc_stat(e.path() / "stat");
            auto open = stat.find('(');
            auto close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            Process p;
            p.pid = std::stoi(name);
            p.comm = stat.substr(open + 1, close - open - 1);
            std::istringstream rest(stat.substr(close + 2));
            rest >> p.state >> p.ppid;
            all.push_back(std::move(p));
        }
        std::vector<Process> out;
        std::vector<pid_t> roots{root};
        for (std::size_t i = 0; i < roots.size(); ++i)
            for (const auto& p : all)
                if (p.ppid == roots[i]) {
                    roots.push_back(p.pid);
                    out.push_back(p);
                }
        return out;
    }
    static std::vector<pid_t> descendants(pid_t root) {
        std::vector<pid_t> out;
        for (const auto& p : processes(root)) out.push_back(p.pid);
        return out;
    }

    void start(std::uint16_t port) {
        port_ = port;
        auto config = dir_ / "sshd_config";
        write_file(config,
                   "ListenAddress 127.0.0.1\n"
                   "Port " +
                       std::to_string(port) +
                       "\n"
                       "HostKey " +
                       host_key_.path.string() +
                       "\n"
                       "PidFile none\nUsePAM no\nStrictModes no\n"
                       "AuthorizedKeysFile " +
                       (dir_ / "authorized_keys").string() + "\n" + (sftp_ ? "Subsystem sftp internal-sftp\n" : "") +
                       "AllowTcpForwarding yes\n"
                       "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                       "PermitRootLogin yes\nMaxStartups 200\nMaxSessions 50\nLogLevel VERBOSE\n"
                       // bash skips ~/.bashrc below the top shell level, and a login shell reads
                       // the start-up files of this folder (none): the account's own stay out of
                       // the commands' timing.
                       "SetEnv SHLVL=1 HOME=" +
                       home() + "\n" + extra_config_);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            int log = ::open((dir_ / "sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), nullptr);
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        // Ready when a connection is answered with the server's version line.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return;  // it exited (port taken?)
            int fd = connect_loopback(port);
            if (fd >= 0) {
                pollfd p{fd, POLLIN, 0};
                char buf[8] = {};
                bool ok = ::poll(&p, 1, 2000) == 1 && ::read(fd, buf, 4) == 4 && std::string(buf, 4) == "SSH-";
                ::close(fd);
                if (ok) {
                    pid_ = pid;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    TempDir dir_{"moriv-sshd"};
    KeyPair host_key_;
    std::string extra_config_;
    bool sftp_ = true;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// ---- libssh server ----

// A password server on libssh's server API. It accepts `user` with `password`, counts every
// authentication request it sees, and answers an exec request per `exec`.
class PasswordServer {
public:
    enum class Exec {
        Home,     // prints `home_output` in pieces, then ends
        Nothing,  // prints nothing and ends
        Refuse,   // refuses exec requests
        Stall,    // prints "partial" and then stays silent, the channel open
    };
    struct Options {
        std::string user = "learner";
        std::string password = "correct horse";
        Exec exec = Exec::Home;
        std::vector<std::string> home_output{"/home/", "learner", "\n"};
        bool answer_auth = true;      // false: authentication requests are never answered
        bool accept_pty = false;      // true: pseudo-terminal requests succeed (shells are still refused)
        bool mute_subsystem = false;  // true: subsystem requests succeed and then nothing is ever said
    };

    explicit PasswordServer(Options o) : options_(std::move(o)) {
        ssh_init();
        if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &host_key_) != SSH_OK) throw std::runtime_error("no host key");
        char* b64 = nullptr;
        ssh_pki_export_pubkey_base64(host_key_, &b64);
        host_key_base64_ = b64;
        ssh_string_free_char(b64);
        listen_fd_ = listen_loopback(port_);
        accepter_ = std::thread([this] { accept_loop(); });
    }
    ~PasswordServer() {
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        accepter_.join();
        ::close(listen_fd_);
        {
            std::lock_guard<std::mutex> l(m_);
            for (int fd : client_fds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : sessions_) t.join();
        ssh_key_free(host_key_);
    }

    std::uint16_t port() const { return port_; }
    std::string known_hosts_line() const {
        return "[127.0.0.1]:" + std::to_string(port_) + " ssh-ed25519 " + host_key_base64_;
    }
    int auth_requests() const { return auth_requests_.load(); }
    int sessions_seen() const { return sessions_seen_.load(); }

private:
    void accept_loop() {
        for (;;) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_) return;
                if (errno == EINTR) continue;
                return;
            }
            std::lock_guard<std::mutex> l(m_);
            client_fds_.push_back(fd);
            ++sessions_seen_;
            sessions_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // libssh gets a copy of the socket: the accepted one stays ours until the session ends, so the
    // destructor's shutdown always reaches it. libssh may close its copy after the peer leaves and
    // then poll it as -1 without end, so every wait is bounded and rechecks.
    void serve(int fd) {
        ssh_bind bind = ssh_bind_new();
        ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, ssh_key_dup(host_key_));
        ssh_session s = ssh_new();
        long handshake_seconds = 20;
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &handshake_seconds);
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0 && ssh_bind_accept_fd(bind, s, copy) != SSH_OK) ::close(copy);
        else if (copy >= 0 && ssh_handle_key_exchange(s) == SSH_OK) converse(s);
        ssh_disconnect(s);
        ssh_free(s);
        ssh_bind_free(bind);
        std::lock_guard<std::mutex> l(m_);
        std::erase(client_fds_, fd);
        ::close(fd);
    }

    void converse(ssh_session s) {
        bool authed = false;
        std::vector<ssh_channel> channels;
        long turn_seconds = 0, turn_usec = 100000;
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &turn_seconds);
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &turn_usec);
        for (;;) {
            ssh_message m = ssh_message_get(s);
            if (!m) {
                if (stopping_ || !ssh_is_connected(s) || ssh_get_fd(s) == SSH_INVALID_SOCKET) break;
                continue;  // a quiet turn
            }
            int type = ssh_message_type(m);
            int sub = ssh_message_subtype(m);
            if (type == SSH_REQUEST_AUTH && !options_.answer_auth) {
                ++auth_requests_;
            } else if (type == SSH_REQUEST_AUTH) {
                ++auth_requests_;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                const char* pw = sub == SSH_AUTH_METHOD_PASSWORD ? ssh_message_auth_password(m) : nullptr;
#pragma GCC diagnostic pop
                const char* user = ssh_message_auth_user(m);
                if (pw && user && options_.user == user && options_.password == pw) {
                    ssh_message_auth_reply_success(m, 0);
                    authed = true;
                } else {
                    ssh_message_auth_set_methods(m, SSH_AUTH_METHOD_PASSWORD);
                    ssh_message_reply_default(m);
                }
            } else if (authed && type == SSH_REQUEST_CHANNEL_OPEN && sub == SSH_CHANNEL_SESSION) {
                if (ssh_channel c = ssh_message_channel_request_open_reply_accept(m)) channels.push_back(c);
            } else if (authed && type == SSH_REQUEST_CHANNEL && sub == SSH_CHANNEL_REQUEST_EXEC &&
                       options_.exec != Exec::Refuse) {
                ssh_channel c = ssh_message_channel_request_channel(m);
                ssh_message_channel_request_reply_success(m);
                if (options_.exec == Exec::Stall) {
                    ssh_channel_write(c, "partial", 7);
                    ssh_message_free(m);
                    continue;
                }
                if (options_.exec == Exec::Home) {
                    for (const auto& piece : options_.home_output) {
                        ssh_channel_write(c, piece.data(), static_cast<std::uint32_t>(piece.size()));
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    }
                }
                ssh_channel_request_send_exit_status(c, 0);
                ssh_channel_send_eof(c);
                ssh_channel_close(c);
            } else if (authed && type == SSH_REQUEST_CHANNEL &&
                       ((sub == SSH_CHANNEL_REQUEST_PTY && options_.accept_pty) ||
                        (sub == SSH_CHANNEL_REQUEST_SUBSYSTEM && options_.mute_subsystem))) {
                ssh_message_channel_request_reply_success(m);
            } else {
                ssh_message_reply_default(m);
            }
            ssh_message_free(m);
        }
    }

    Options options_;
    ssh_key host_key_ = nullptr;
    std::string host_key_base64_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> auth_requests_{0};
    std::atomic<int> sessions_seen_{0};
    std::mutex m_;
    std::vector<int> client_fds_;
    std::vector<std::thread> sessions_;
    std::thread accepter_;
};

// ---- raw listeners ----

// Accepts connections and hands each socket to `script` on a thread of its own; the socket is
// closed when the script returns or the server stops.
class ScriptedServer {
public:
    using Script = std::function<void(int fd, const std::atomic<bool>& stopping)>;
    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        listen_fd_ = listen_loopback(port_);
        accepter_ = std::thread([this] {
            for (;;) {
                int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                std::lock_guard<std::mutex> l(m_);
                fds_.push_back(fd);
                workers_.emplace_back([this, fd] {
                    script_(fd, stopping_);
                    ::shutdown(fd, SHUT_RDWR);
                });
            }
        });
    }
    ~ScriptedServer() {
        stopping_ = true;
        ::shutdown(listen_fd_, SHUT_RDWR);
        accepter_.join();
        ::close(listen_fd_);
        {
            std::lock_guard<std::mutex> l(m_);
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : workers_) t.join();
        for (int fd : fds_) ::close(fd);
    }
    std::uint16_t port() const { return port_; }

    // Waits, reading and discarding, until the server stops or the peer goes.
    static void hold(int fd, const std::atomic<bool>& stopping) {
        char buf[4096];
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) == 1 && ::read(fd, buf, sizeof buf) <= 0) return;
        }
    }
    static void send_all(int fd, const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

private:
    Script script_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex m_;
    std::vector<int> fds_;
    std::vector<std::thread> workers_;
    std::thread accepter_;
};

// A TCP relay to a loopback port. freeze() stops carrying bytes while both sockets stay open (a
// transport that died without a word); cut() closes everything (a server that went away).
class Relay {
public:
    explicit Relay(std::uint16_t target) : target_(target) {
        listen_fd_ = listen_loopback(port_);
        accepter_ = std::thread([this] {
            for (;;) {
                int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;
                int server = connect_loopback(target_);
                if (server < 0) {
                    ::close(client);
                    continue;
                }
                std::lock_guard<std::mutex> l(m_);
                fds_.push_back(client);
                fds_.push_back(server);
                pumps_.emplace_back([this, client, server] { carry(client, server, false, &client_reads_); });
                pumps_.emplace_back([this, client, server] { carry(server, client, true, nullptr); });
            }
        });
    }
    ~Relay() {
        cut();
        ::shutdown(listen_fd_, SHUT_RDWR);
        accepter_.join();
        ::close(listen_fd_);
        for (auto& t : pumps_) t.join();
        for (int fd : fds_) ::close(fd);
    }
    std::uint16_t port() const { return port_; }
    void freeze() { frozen_ = true; }
    // How many reads of the client's side it has carried: one for each message the client sent
    // on its own while the line was otherwise quiet.
    std::size_t client_reads() const { return client_reads_; }
    // Carries `bytes` more of the server's bytes and then holds the rest back, while the client's
    // still go through, until release(). held() answers true once the hold is reached.
    void hold_replies_after(std::size_t bytes) {
        hold_at_ = replied_.load() + bytes;
        holding_ = true;
    }
    bool held() const { return held_; }
    void release() { holding_ = false; }
    void cut() {
        std::lock_guard<std::mutex> l(m_);
        cut_ = true;
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }

private:
    void carry(int from, int to, bool replies, std::atomic<std::size_t>* reads) {
        char buf[16384];
        for (;;) {
            if (cut_) return;
            std::size_t room = sizeof buf;
            if (replies && holding_) {
                const std::size_t at = hold_at_, done = replied_;
                room = std::min(room, at - std::min(at, done));
            }
            held_ = replies && holding_ && room == 0;
            if (frozen_ || held_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            ssize_t n = ::read(from, buf, room);
            if (replies && n > 0) replied_ += static_cast<std::size_t>(n);
            if (n <= 0) {
                ::shutdown(to, SHUT_WR);
                return;
            }
            ScriptedServer::send_all(to, std::string(buf, static_cast<std::size_t>(n)));
            if (reads) ++*reads;
        }
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    std::atomic<bool> frozen_{false};
    std::atomic<bool> cut_{false};
    std::atomic<std::size_t> client_reads_{0};
    std::atomic<bool> holding_{false};
    std::atomic<bool> held_{false};
    std::atomic<std::size_t> hold_at_{0};
    std::atomic<std::size_t> replied_{0};  // the server's bytes carried, over all connections
    std::mutex m_;
    std::vector<int> fds_;
    std::vector<std::thread> pumps_;
    std::thread accepter_;
};

}  // namespace moriv::test
