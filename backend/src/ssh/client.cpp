/*
 * Opens an SSH session, decides whether the server's host key is acceptable, authenticates and,
 * for a real connect, registers the session. Both commands go through open_checked() first, so no
 * credentials go out before the host key has passed. Then ssh_connect uses authenticate(), whose
 * errors carry a text, probes the remote home folder, fills the registry and hooks up the close
 * event. ssh_test_connection uses authenticates(), which mostly answers true or false, and then
 * disconnects.
 */
#include "ssh/client.hpp"

#include <array>
#include <filesystem>

#include "db/ids.hpp"
#include "db/ssh_connections.hpp"
#include "platform/utf8.hpp"
#include "ssh/home.hpp"
#include "ssh/keys.hpp"
#include "ssh/known_hosts.hpp"
#include "ssh/log.hpp"
#include "ssh/secret.hpp"
#include "ssh/session.hpp"

namespace moriv {

namespace ssh {

std::string unknown_host_key_text(const std::string& host, std::uint16_t port, const std::string& fingerprint) {
    return "Unknown host key: host " + host + ", port " + std::to_string(port) + ", fingerprint " + fingerprint;
}

namespace {

constexpr std::array<const char*, 3> kDefaultKeys{"id_ed25519", "id_rsa", "id_ecdsa"};

enum class Mode { Connect, Test };

struct Texts {
    const char* timeout;
    const char* failed;  // prefix of a failed connect step
};

// The 15s in the timeout text is written by hand, as is the one in authenticate(): a change to
// kConnectLimit has to be carried over to both.
Texts texts(Mode m) {
    if (m == Mode::Connect) return {"Connection timeout (15s)", "SSH handshake failed: "};
    return {"Connection timeout", "Connect failed: "};
}

Clock::duration limit(Mode m) {
    return m == Mode::Connect ? Clock::duration(kConnectLimit) : Clock::duration(kTestLimit);
}

// The connect step: TCP, key exchange and the host-key check, before anything is sent to
// authenticate.
Result<SshHandle> open_checked(const SshConnectionConfig& c, const std::optional<std::string>& confirmed, Mode mode,
                               SessionOptions options) {
    const Texts t = texts(mode);
    auto fail = [&](const std::string& why) { return std::unexpected(AppError::ssh(t.failed + why)); };
    if (c.port == 0) return fail("port 0 is not a port a server can listen on");

    // known_hosts is read before any connection is made: its contents influence the key types
    // asked for, and a file that cannot be read ends the attempt without touching the network.
    auto home = home_folder();
    if (!home) return fail("no home folder to find known_hosts in");
    const std::filesystem::path file = std::filesystem::path(*home) / ".ssh" / "known_hosts";
    const std::string name = known_hosts_name(c.host, c.port);
    auto known = read_known_hosts(file);
    if (!known) return fail(known.error());

    auto session = std::make_shared<Session>(options);
    // The key types on file for this host and port feed the preference used in the key exchange,
    // so a server with keys of several types can present one that known_hosts can match.
    auto key =
        session->connect(c.host, c.port, c.username, host_key_preference(known_key_types(*known, c.host, c.port)),
                         Clock::now() + limit(mode));
    if (!key) {
        if (key.error().timed_out) return std::unexpected(AppError::ssh(t.timeout));
        return fail(key.error().message);
    }
    const std::string fp = fingerprint(*key);
    const HostKeyStatus status = check_host_key(*known, c.host, c.port, *key);
    // Only an unknown key gets past this switch. A confirmed fingerprint is not looked at for a
    // revoked or changed key, so the user's confirmation cannot override either.
    switch (status) {
        case HostKeyStatus::Known: return session;
        case HostKeyStatus::Revoked: return fail("the host key of " + name + " is revoked (" + fp + ")");
        case HostKeyStatus::Changed:
            log(spdlog::level::warn, kClientTarget, "SSH host key of {} does not match known_hosts: {}", name, fp);
            return fail("the host key of " + name + " does not match the one in known_hosts (" + fp +
                        "); it may have been replaced, or someone may be intercepting the connection");
        case HostKeyStatus::Unknown: break;
    }
    // The confirmation must equal the fingerprint of the key just received, character for
    // character. If the user confirmed A and the server now presents B, the attempt stops again
    // with B in the text, and known_hosts stays as it was.
    if (!confirmed || *confirmed != fp) {
        log(spdlog::level::warn, kClientTarget, "SSH host key of {} port {} is not known: {}", c.host, c.port, fp);
        return std::unexpected(AppError::ssh(unknown_host_key_text(c.host, c.port, fp)));
    }
    // A failed save does not undo the acceptance: the session goes on, and a later connect has to
    // ask again if the key is still not on file.
    if (auto added = add_known_host(file, c.host, c.port, *key); !added)
        log(spdlog::level::warn, kClientTarget, "SSH host key of {} accepted but not saved: {}", name, added.error());
    else log(spdlog::level::info, kClientTarget, "SSH host key of {} added to known_hosts: {}", name, fp);
    return session;
}

enum class Verdict { Accepted, Refused, Failed, TimedOut };

struct Attempt {
    Verdict verdict;
    std::string message;
};

Verdict verdict_of(AuthVerdict v) {
    switch (v) {
        case AuthVerdict::Accepted: return Verdict::Accepted;
        case AuthVerdict::Refused: return Verdict::Refused;
        case AuthVerdict::TimedOut: return Verdict::TimedOut;
        case AuthVerdict::Failed: break;
    }
    return Verdict::Failed;
}

// The default key files of the user's SSH folder, tried in order without a passphrase.
Attempt default_keys(Session& session, Clock::time_point deadline) {
    auto home = home_folder();
    if (!home) return {Verdict::Refused, {}};
    for (const char* name : kDefaultKeys) {
        std::string path = *home + "/.ssh/" + name;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
        auto key = load_private_key(path, nullptr);
        // A key that cannot be loaded, such as one that needs a passphrase, is passed over so that
        // the next one gets its chance.
        if (!key) continue;
        // All keys share one deadline: if the first takes 9 s of 15, the others have 6 s left
        // between them. So a timeout ends the loop, while a refusal or a failure moves on to the
        // next key.
        auto out = session.authenticate_key(*key, deadline);
        if (out.verdict == AuthVerdict::Accepted) return {Verdict::Accepted, {}};
        if (out.verdict == AuthVerdict::TimedOut) return {Verdict::TimedOut, {}};
    }
    return {Verdict::Refused, {}};
}

// The fallback applies only when no path was given at all; an empty path is passed on as it is.
std::string key_path(const SshConnectionConfig& c) {
    return expand_tilde(c.private_key_path.value_or("~/.ssh/id_rsa"));
}

// Authentication as `ssh_connect` reports it.
Result<void> authenticate(Session& session, const SshConnectionConfig& c, const std::optional<Secret>& password) {
    const auto deadline = Clock::now() + Clock::duration(kConnectLimit);
    Attempt a{Verdict::Failed, {}};
    const char* failed_prefix = "";
    switch (c.auth_method) {
        case AuthMethod::Key: {
            std::string path = key_path(c);
            // For key authentication the password is the key's passphrase; a null pointer says
            // that none was given.
            auto key = load_private_key(path, password ? &*password : nullptr);
            if (!key) return std::unexpected(AppError::ssh("Failed to load key " + path + ": " + key.error()));
            auto out = session.authenticate_key(*key, deadline);
            a = {verdict_of(out.verdict), out.message};
            failed_prefix = "Key auth failed: ";
            break;
        }
        case AuthMethod::Password: {
            if (!password) return std::unexpected(AppError::ssh("Password required for password auth"));
            auto out = session.authenticate_password(*password, deadline);
            a = {verdict_of(out.verdict), out.message};
            failed_prefix = "Password auth failed: ";
            break;
        }
        case AuthMethod::Agent: a = default_keys(session, deadline); break;
    }
    // Failed leaves the switch and, for a key or a password, gets the prefix set above, for
    // example "Key auth failed: " followed by the session's message.
    switch (a.verdict) {
        case Verdict::Accepted: return {};
        case Verdict::Refused: return std::unexpected(AppError::ssh("Authentication failed"));
        case Verdict::TimedOut: return std::unexpected(AppError::ssh("Authentication timeout (15s)"));
        case Verdict::Failed: break;
    }
    if (c.auth_method == AuthMethod::Agent) return std::unexpected(AppError::ssh("Authentication failed"));
    return std::unexpected(AppError::ssh(failed_prefix + a.message));
}

// Authentication as `ssh_test_connection` reports it: any problem is a plain false, except an
// encrypted key tried without its passphrase, which fails as `ssh_connect` does so that the page
// asks for the passphrase.
Result<bool> authenticates(Session& session, const SshConnectionConfig& c, const std::optional<Secret>& password) {
    const auto deadline = Clock::now() + Clock::duration(kTestLimit);
    switch (c.auth_method) {
        case AuthMethod::Key: {
            const std::string path = key_path(c);
            auto key = load_private_key(path, password ? &*password : nullptr);
            if (!key && !password && key.error() == kPassphraseNeeded)
                return std::unexpected(AppError::ssh("Failed to load key " + path + ": " + key.error()));
            return key && session.authenticate_key(*key, deadline).verdict == AuthVerdict::Accepted;
        }
        case AuthMethod::Password: {
            // Unlike in authenticate(), a missing password is no error here: an empty one is tried
            // and the outcome decides.
            Secret none;
            return session.authenticate_password(password ? *password : none, deadline).verdict ==
                   AuthVerdict::Accepted;
        }
        case AuthMethod::Agent: return default_keys(session, deadline).verdict == Verdict::Accepted;
    }
    return false;
}

// The remote user's home folder: the trimmed output of "echo $HOME", none when nothing came. An
// answer with control characters names no folder and could steer the page's terminal: none too.
std::optional<std::string> probe_remote_home(Session& session) {
    auto out = session.run_command("echo $HOME", kProbeBytes, Clock::now() + Clock::duration(kProbeLimit));
    // A failed or late probe does not fail the connect; the record just has no remote home.
    if (!out) return std::nullopt;
    std::string text = platform::decode_utf8_lossy(*out);
    std::string trimmed(platform::trim_unicode_whitespace(text));
    if (trimmed.empty() || platform::has_control_character(trimmed)) return std::nullopt;
    return trimmed;
}

// An absent password stays apart from an empty one: authenticate() refuses password authentication
// only when it is absent, and authenticates() reports a missing passphrase only then.
std::optional<Secret> take_secret(std::optional<std::string>& password) {
    if (!password) return std::nullopt;
    return Secret::take(*password);
}

}  // namespace
}  // namespace ssh

Result<SshActiveConnection> ssh_connect(AppHandle app, Arg<"config", SshConnectionConfig> config_arg,
                                        Arg<"password", std::optional<std::string>> password,
                                        Arg<"hostKeyFingerprint", std::optional<std::string>> host_key_fingerprint,
                                        SshManager& ssh, DbState& db) {
    SshConnectionConfig& config = *config_arg;
    auto secret = ssh::take_secret(*password);
    ssh::log(spdlog::level::info, ssh::kConnectionTarget, "SSH connecting to {}:{} as {}", config.host, config.port,
             config.username);
    // Each stage has its own limit: 15 s to connect, 15 s to authenticate and 5 s for the home
    // folder probe, so the limits add up to 35 s.
    auto session = ssh::open_checked(config, *host_key_fingerprint, ssh::Mode::Connect, ssh.session_options());
    if (!session) return std::unexpected(session.error());
    if (auto auth = ssh::authenticate(**session, config, secret); !auth) return std::unexpected(auth.error());
    // The password has no use after authentication, so it is dropped before the probe waits on the
    // server.
    secret.reset();
    (*session)->watch();

    SshConnection record{config, ssh::probe_remote_home(**session), db::now_seconds(), *session};
    SshActiveConnection answer = record.active();
    // active() asks the session, which may have ended by now; the answer to a completed connect
    // says connected all the same.
    answer.status = SshConnectionStatus::Connected;
    const std::int64_t connected_at = *record.connected_at;

    // Carries the old session out of the locked block, so that its disconnect, which waits for the
    // session's owner, runs with the registry free.
    SshHandle replaced;
    {
        auto reg = ssh.lock();
        if (!reg) return std::unexpected(reg.error());
        // try_emplace leaves `record` untouched when the id is taken, so it can still be moved in
        // by hand below. With emplace it might already have been moved from, and the registry
        // would get an emptied record.
        auto [it, inserted] = (*reg)->try_emplace(config.id, std::move(record));
        if (!inserted) {
            replaced = std::move(it->second.handle);
            it->second = std::move(record);
        }
        // Registry first, then the database. A broken database lock costs the time stamp only: the
        // session is live and registered.
        if (auto conn = db.lock(); !conn) {
            ssh::log(spdlog::level::warn, ssh::kConnectionTarget, "SSH connect of {} not recorded: {}", config.id,
                     conn.error().display());
        } else {
            (void)db::record_ssh_connect(**conn, config.id, connected_at);
        }
        ssh::log(spdlog::level::info, ssh::kConnectionTarget, "SSH connected: {} ({})", config.name, config.host);
    }
    // The page's badge follows the session: it learns of its end however it ends.
    // A page that cannot take the event asks for the status on its own later.
    (*session)->after_close(
        [app = std::move(app), id = config.id] { app.emit_quietly(events::SshConnectionClosed{id}); });
    // The session this one replaces goes the way of a disconnect.
    if (replaced) replaced->disconnect();
    return answer;
}

Result<bool> ssh_test_connection(Arg<"config", SshConnectionConfig> config,
                                 Arg<"password", std::optional<std::string>> password,
                                 Arg<"hostKeyFingerprint", std::optional<std::string>> host_key_fingerprint) {
    auto secret = ssh::take_secret(*password);
    // A confirmed fingerprint is handled as in ssh_connect, so a test too can add the host to
    // known_hosts. The session gets default options, not those of the manager.
    auto session = ssh::open_checked(*config, *host_key_fingerprint, ssh::Mode::Test, {});
    if (!session) return std::unexpected(session.error());
    // The result is kept in `ok` so that the session is disconnected after a failed test as well
    // as a passed one.
    auto ok = ssh::authenticates(**session, *config, secret);
    (*session)->disconnect();
    return ok;
}

}  // namespace moriv
