#include "app/run.hpp"

#include <glib.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>

#include "academy/state.hpp"
#include "app/args.hpp"
#include "app/commands.hpp"
#include "app/crash_reporter.hpp"
#include "app/logging.hpp"
#include "app/page_sessions.hpp"
#include "app/setup.hpp"
#include "chat/chat.hpp"
#include "db/database.hpp"
#include "db/settings.hpp"
#include "filesystem/watcher.hpp"
#include "lib/work_queue.hpp"
#include "platform/thread.hpp"
#include "preview/state.hpp"
#include "shell/application.hpp"
#include "shell/assets/assets.hpp"
#include "shell/assets/page_policy.hpp"
#include "shell/byte_stream_route.hpp"
#include "shell/byte_stream_socket.hpp"
#include "shell/context.hpp"
#include "shell/deep_link.hpp"
#include "shell/page_origin.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/single_instance.hpp"
#include "ssh/state.hpp"
#include "terminal/manager.hpp"
#include "updater/commands.hpp"

namespace moriv {

const std::string& release_name() {
    static const std::string name = std::string("moriv@") + kBackendVersion;
    return name;
}

void panic(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    if (auto* c = crash::global()) {
        c->capture_error(message, "panic");
        c->close();
    }
    std::_Exit(101);
}

namespace {

// The configuration is built on its own thread with a large stack, joined at once.
shell::Context build_context(const assets::AssetTable& table) {
    shell::Context result;
    bool failed = false;
    auto thread = platform::SizedThread::start("create-context", 8u * 1024u * 1024u, [&] {
        try {
            result = shell::generated_context(table);
        } catch (...) {
            failed = true;
        }
    });
    if (!thread) panic("unable to create thread with 8MiB stack");
    thread->join();
    if (failed) {
        std::fprintf(stderr, "the generated context panicked during creation\n");
        std::exit(101);
    }
    return result;
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace

int run(int argc, char** argv) {
    shell::RunOptions options;
    // The command line is read before anything starts: --help and --version touch no window,
    // database, bus or log.
    std::error_code cwd_error;
    const auto line = parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                         std::filesystem::current_path(cwd_error));
    switch (line.action) {
        case CommandLine::Action::Help: std::fputs(usage_text().c_str(), stdout); return 0;
        case CommandLine::Action::Version: std::fputs(version_text().c_str(), stdout); return 0;
        case CommandLine::Action::ListCommands:
            // For tools and contract tests: the command list.
            std::puts(command_list_json().c_str());
            return 0;
        case CommandLine::Action::Refuse:
            std::fprintf(stderr, "moriv: %s\n%s", line.error.c_str(), usage_text().c_str());
            return 2;
        case CommandLine::Action::Run: break;
    }
    for (const auto& note : line.ignored) std::fprintf(stderr, "moriv: %s\n", note.c_str());
    options.automation = line.automation;
    // The window's application id (WM_CLASS on X11, app_id on Wayland) names the desktop entry.
    // Its readable name is the product's (GLib would fall back to the id, in About for one).
    g_set_prgname(shell::AppIdentity{}.identifier.c_str());
    g_set_application_name(shell::AppIdentity{}.product_name.c_str());
    // The automation flag is the test driver's, not the user's: a link beside it is still the sole argument.
    std::vector<std::string> user_args;
    if (line.link) user_args.push_back(*line.link);

    // 1. Crash reporting: release and environment are fixed here, the endpoint only from the environment.
    crash::Options crash_options;
    crash_options.dsn = env("SENTRY_DSN");
    crash_options.release = release_name();
    crash_options.environment = "production";
    crash::Client reporter(std::move(crash_options));
    crash::set_global(&reporter);
    std::set_terminate([] {
        std::string what = "terminate called";
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                what = ex.what();
            } catch (...) {}
        }
        panic(what);
    });

    // 2-3. Logging, then the first line.
    if (!logging::init(&reporter)) panic("failed to set global default subscriber");
    spdlog::info("Moriv starting v{}", kBackendVersion);

    // One program per profile: a later start hands its link to the running one and ends here.
    // A folder goes to a running program as its file: URL; a first start keeps it for the page below.
    std::optional<std::string> handed = line.link;
    if (line.folder) {
        if (char* uri = g_filename_to_uri(line.folder->c_str(), nullptr, nullptr)) {
            handed = uri;
            g_free(uri);
        }
    }
    const auto role = shell::claim_instance(shell::instance_id(shell::AppIdentity{}.identifier), handed);
    if (role == shell::InstanceRole::HandedOver || role == shell::InstanceRole::NoAnswer) {
        reporter.close();
        crash::set_global(nullptr);
        return role == shell::InstanceRole::HandedOver ? 0 : 1;
    }

    // 4. The database, opened beside the display's start-up: neither needs the other, and the
    // windows come only once both are there.
    std::optional<Result<std::shared_ptr<DbState>>> opened;
    auto opener = platform::SizedThread::start("moriv-db-open", 2u * 1024u * 1024u, [&] { opened = db::init(); });
    shell::open_display();
    if (opener) opener->join();
    else opened = db::init();
    auto db = std::move(*opened);
    if (!db) panic("Failed to initialize database: " + db.error().display());
    // A folder on the command line is the project the page opens as it starts.
    if (line.folder) {
        if (auto r = db_set_setting(**db, "lastProjectPath", line.folder->string()); !r)
            spdlog::warn("Could not keep the start folder as the project: {}", r.error().display());
    }

    // 5-9. The application builder, its states, plugins, setup hook and commands.
    shell::Builder builder;
    auto terminals = std::make_shared<TerminalState>();
    builder.manage(terminals);
    shell::serve_byte_stream("terminal-output",
                             [terminals](std::string_view id) { return open_output_stream(*terminals, id); });
    // The same streams through a loopback socket, in larger pieces and off the main thread; the
    // pages fall back to the scheme without it (MORIV_BYTE_SOCKET=0 turns it off).
    std::shared_ptr<shell::ByteStreamSocket> byte_socket;
    if (env("MORIV_BYTE_SOCKET").value_or("1") != "0") {
        if (auto started = shell::ByteStreamSocket::start(shell::page_origin())) {
            byte_socket = std::move(*started);
            assets::allow_byte_socket(byte_socket->origin());
            shell::use_byte_stream_socket(byte_socket);
        } else {
            spdlog::warn("Terminal output goes through the app scheme only: {}", started.error());
        }
    }
    builder.manage(*db);
    builder.manage(std::make_shared<WatcherState>());
    builder.manage(std::make_shared<AcademyState>());
    builder.manage(std::make_shared<PreviewState>());
    auto servers = std::make_shared<ServerManager>();
    builder.manage(servers);
    builder.manage(std::make_shared<SshManager>());
    auto ssh_terminals = std::make_shared<SshTerminalState>();
    builder.manage(ssh_terminals);
    builder.manage(std::make_shared<PortForwardState>());
    auto chat = std::make_shared<ChatState>();
    builder.manage(chat);
    builder.manage(std::make_shared<UpdaterState>(
        updater::default_config(), std::vector<std::string>(argv, argv + argc), updater::running_program()));
    shell::set_start_arguments(std::move(user_args));
    for (const auto& p : shell_plugins()) builder.plugin(p);
    // The login shell runs beside the first window, never before it and never on its thread.
    auto login_environment = std::make_shared<WorkQueue>("login-environment", 1);
    auto window_place = std::make_shared<WorkQueue>("window-place", 1);
    builder.setup([login_environment, window_place, db = *db](shell::Application& app) {
        if (auto r = setup_app(app); !r) panic("Failed to setup app: " + r.error());
        keep_window_place(app, db, window_place);
        start_login_environment(*login_environment);
    });
    builder.invoke_handler(&register_all_commands);
    builder.on_page_reload([terminals, ssh_terminals, chat] { end_page_sessions(*terminals, *ssh_terminals, *chat); });

    // 10. The configuration, on its own thread.
    shell::Context context = build_context(assets::embedded_table());

    // 11. The event loop, until the last window closes.
    if (auto ran = builder.run(std::move(context), options); !ran)
        panic("error while running the application: " + ran.error());
    // Development servers do not outlive the application.
    servers->stop_all();
    if (byte_socket) byte_socket->stop_and_join();
    shell::use_byte_stream_socket(nullptr);
    stop_background_work();

    // 12. Pending reports go out before the process ends.
    reporter.close();
    crash::set_global(nullptr);
    return 0;
}

}  // namespace moriv
