#pragma once
// The academy web view "academy": pages of the maker's site over a rectangle of the window "main".
// Its commands run on the main thread.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"
#include "lib/arg.hpp"
#include "lib/command.hpp"
#include "lib/guarded.hpp"
#include "lib/json.hpp"
#include "preview/view.hpp"
#include "shell/child_view.hpp"

namespace moriv {

class AcademyState {
public:
    std::shared_ptr<Guarded<std::unique_ptr<shell::ChildView>>> view =
        std::make_shared<Guarded<std::unique_ptr<shell::ChildView>>>();
};

// The academy has the preview's rectangle.
using AcademyBounds = PreviewBounds;

// https on the maker's domain, its "www." form, or any subdomain of either.
bool academy_origin_allowed(std::string_view url);

// The script every page of the view runs first: the academy flag and, when given, the session as
// JSON data (never as code from the caller).
std::string academy_init_script(const std::optional<Json>& session);

using AcademyResult = std::expected<void, std::string>;

AcademyResult academy_navigate(const AppHandle& app, AcademyState& state, shell::ChildViews& views,
                               Arg<"url", std::string> url, Arg<"bounds", AcademyBounds> bounds,
                               Arg<"session", std::optional<Json>> session);
AcademyResult academy_resize(AcademyState& state, Arg<"bounds", AcademyBounds> bounds);
AcademyResult academy_reload(AcademyState& state);
AcademyResult academy_execute_js(AcademyState& state, Arg<"expression", std::string> expression);
AcademyResult academy_destroy(AcademyState& state);

void register_academy_commands(CommandRegistry& registry);

}  // namespace moriv
