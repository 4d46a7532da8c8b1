#include "ssh/exec.hpp"

#include "ssh/channel.hpp"

namespace moriv {

Result<RemoteRun> remote_exec(SshManager& manager, const std::string& connection_id, const std::string& command,
                              std::chrono::milliseconds quiet_limit) {
    using namespace ssh;
    auto handle = get_connection_handle(manager, connection_id);
    if (!handle) return std::unexpected(handle.error());
    auto core = (*handle)->core().shared_from_this();
    handle->reset();
    return ask<Result<RemoteRun>>(core, [&, core](Session::Core& c) -> asio::awaitable<Result<RemoteRun>> {
        auto deadline = Clock::now() + quiet_limit;
        std::string error;
        Channel ch = co_await open_session_channel(core, deadline, error);
        if (!ch) co_return std::unexpected(AppError::ssh("Open channel: " + error));
        auto exec =
            co_await until_done(c, std::bind_front(ssh_channel_request_exec, ch.get(), command.c_str()), deadline);
        if (exec.wait == Wait::Expired) co_return std::unexpected(AppError::ssh("Remote exec timed out"));
        if (!exec.done() || exec.rc != SSH_OK) {
            bool refused = exec.done() && ssh_get_error_code(c.s) == SSH_REQUEST_DENIED;
            co_return std::unexpected(AppError::ssh("Remote exec: " + (refused ? "refused" : step_error(c, exec))));
        }
        RemoteRun run;
        std::vector<char> buf(8192);
        deadline = Clock::now() + quiet_limit;
        for (;;) {
            auto before = c.socket_counter.in_bytes;
            bool got = false;
            int n[2];
            for (int is_err = 0; is_err < 2; ++is_err) {
                n[is_err] =
                    ssh_channel_read_nonblocking(ch.get(), buf.data(), static_cast<std::uint32_t>(buf.size()), is_err);
                if (n[is_err] > 0) {
                    (is_err ? run.err : run.out).append(buf.data(), static_cast<std::size_t>(n[is_err]));
                    got = true;
                }
            }
            share_progress(c, before);
            c.kick();
            if (run.out.size() + run.err.size() > kExecOutputLimit) {
                // Closing the channel ends the command's output at the server too.
                ch.reset();
                c.kick();
                co_return std::unexpected(AppError::ssh(std::string(kExecOutputTooLarge)));
            }
            if (got) {
                deadline = Clock::now() + quiet_limit;
                continue;
            }
            if (n[0] == SSH_ERROR || n[1] == SSH_ERROR) {
                if (c.closed) co_return std::unexpected(AppError::ssh("Remote exec: the connection is closed"));
                co_return std::unexpected(AppError::ssh("Remote exec: " + client_error(c)));
            }
            // The exit status comes before the close, so the close ends the reading.
            if (ssh_channel_is_closed(ch.get())) break;
            if (c.socket_counter.in_bytes != before) continue;
            auto w = co_await c.wait_progress(deadline);
            if (w == Wait::Expired) co_return std::unexpected(AppError::ssh("Remote exec timed out"));
            if (w == Wait::Closed) co_return std::unexpected(AppError::ssh("Remote exec: the connection is closed"));
        }
        run.status = ssh_channel_get_exit_status(ch.get());
        co_return run;
    });
}

}  // namespace moriv
