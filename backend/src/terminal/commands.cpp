#include "terminal/commands.hpp"

#include "chat/chat.hpp"
#include "terminal/detect.hpp"
#include "terminal/manager.hpp"

namespace moriv {

void register_terminal_commands(CommandRegistry& r) {
    r.add("spawn_terminal", Runs::Command, {"command", "cwd", "shell", "env"}, &spawn_terminal);
    r.add("write_to_pty", Runs::Command, {"id", "data"}, &write_to_pty);
    r.add("resize_pty", Runs::Command, {"id", "cols", "rows"}, &resize_pty);
    r.add("close_terminal", Runs::Command, {"id"}, &close_terminal);
    r.add("detect_cli_tools", Runs::Command, {}, []() { return Json(detect_cli_tools()); });
    r.add("detect_default_shell", Runs::Command, {}, &detect_default_shell);
    r.add("chat_send", Runs::Command, {"provider", "prompt", "cwd"}, &chat_send);
    r.add("chat_stop", Runs::Command, {}, &chat_stop);
}

}  // namespace moriv
