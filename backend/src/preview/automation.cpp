// Page automation: fixed functions run in the preview page, each called with one JSON object
// made by the JSON encoder, so no argument text ever becomes script text.
#include "preview/server/manager.hpp"
#include "preview/view.hpp"

namespace moriv {

namespace {

// Does nothing when no element matches the selector, and nothing reports that back to the caller.
constexpr std::string_view kClick = R"((function (a) {
  var el = document.querySelector(a.selector);
  if (el) el.click();
}))";

// A synthetic mouseover reaches script listeners, and because it bubbles, also those on an
// ancestor that handles hovering for its children. It does not turn on the CSS :hover state, which
// follows the real pointer.
constexpr std::string_view kHover = R"((function (a) {
  var el = document.querySelector(a.selector);
  if (el) el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
}))";

// Assigning value from script fires no event, so input and change are sent by hand, in the order a
// user's edit gives. Without them a page that keeps its own copy of the field would not notice the
// new text. Both bubble to reach listeners higher up, such as on the form.
constexpr std::string_view kFill = R"((function (a) {
  var el = document.querySelector(a.selector);
  if (!el) return;
  el.value = a.value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
}))";

// Sets the scheme on the root element and in the page's color-scheme meta tag. An existing tag is
// reused, so repeated calls change one tag instead of adding more.
constexpr std::string_view kColorScheme = R"((function (a) {
  document.documentElement.style.colorScheme = a.scheme;
  var meta = document.querySelector('meta[name="color-scheme"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.name = 'color-scheme';
    document.head.appendChild(meta);
  }
  meta.content = a.scheme;
}))";

// Answers go back through the agent; an id given with the request comes back with the answer.
constexpr std::string_view kInspect = R"((function (a) {
  function answer(data) {
    var m = { type: 'inspect-result', data: data };
    if (a.requestId != null) m.requestId = a.requestId;
    window.__moriv_send(m);
  }
  var el = document.querySelector(a.selector);
  if (!el) return answer(null);
  var rect = el.getBoundingClientRect();
  var cs = window.getComputedStyle(el);
  var props = ['color', 'background-color', 'font-size', 'font-family', 'padding', 'margin', 'border',
    'display', 'position', 'width', 'height'];
  var styles = {};
  props.forEach(function (p) { styles[p] = cs.getPropertyValue(p); });
  answer({
    tagName: el.tagName.toLowerCase(),
    id: el.id || null,
    className: el.className || null,
    textContent: (el.textContent || '').slice(0, 500),
    boundingBox: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
    computedStyles: styles,
  });
}))";

// Builds a tree of plain objects from the body, which is depth 0. Nodes past depth 10 give null
// and are left out, as are blank text, comments and script or style elements. An element with no
// child kept carries its own trimmed text instead, cut to 200 characters. So an element at depth
// 10 still shows the text of its subtree, though its children at depth 11 are dropped. A page
// without a body answers with null data.
constexpr std::string_view kSnapshot = R"((function (a) {
  function walk(node, depth) {
    if (depth > 10) return null;
    if (node.nodeType === 3) {
      var t = node.textContent.trim();
      return t ? { tag: '#text', role: null, text: t, children: [] } : null;
    }
    if (node.nodeType !== 1) return null;
    var tag = node.tagName.toLowerCase();
    if (tag === 'script' || tag === 'style' || tag === 'noscript') return null;
    var out = { tag: tag, role: node.getAttribute('role'), text: null, children: [] };
    if (node.id) out.id = node.id;
    var label = node.getAttribute('aria-label');
    if (label) out.ariaLabel = label;
    if (node.href) out.href = String(node.href);
    if (node.src) out.src = String(node.src);
    if (node.type) out.type = String(node.type);
    if (node.name) out.name = String(node.name);
    if (node.value !== undefined && node.value !== '') out.value = String(node.value);
    for (var c = node.firstChild; c; c = c.nextSibling) {
      var r = walk(c, depth + 1);
      if (r) out.children.push(r);
    }
    if (out.children.length === 0) out.text = (node.textContent || '').trim().slice(0, 200) || null;
    return out;
  }
  var m = { type: 'snapshot-result', data: document.body ? walk(document.body, 0) : null };
  if (a.requestId != null) m.requestId = a.requestId;
  window.__moriv_send(m);
}))";

// A canvas that refuses to export (tainted) says so; the view's own snapshot then answers.
constexpr std::string_view kScreenshot = R"((function (a) {
  function answer(data, tainted) {
    var m = { type: 'screenshot-result', data: data };
    if (tainted) m.tainted = true;
    if (a.requestId != null) m.requestId = a.requestId;
    window.__moriv_send(m);
  }
  try {
    var markup = new XMLSerializer().serializeToString(document.documentElement);
    var w = document.documentElement.scrollWidth;
    var h = document.documentElement.scrollHeight;
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="' + w + '" height="' + h + '">' +
      '<foreignObject width="100%" height="100%"><html xmlns="http://www.w3.org/1999/xhtml">' + markup +
      '</html></foreignObject></svg>';
    var url = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml;charset=utf-8' }));
    var img = new Image();
    img.onload = function () {
      var canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      canvas.getContext('2d').drawImage(img, 0, 0);
      URL.revokeObjectURL(url);
      var data;
      try {
        data = canvas.toDataURL('image/png');
      } catch (e) {
        return answer(null, true);
      }
      answer(data, false);
    };
    img.onerror = function () {
      URL.revokeObjectURL(url);
      answer(null, true);
    };
    img.src = url;
  } catch (e) {
    answer(null, false);
  }
}))";

// Shared by the commands that expect no answer message. A slot that cannot be locked is an error,
// but a missing web view is not: the script is skipped and an empty result returned.
PreviewResult run_in_page(PreviewState& state, const std::string& script) {
    auto s = state.slot->lock();
    if (!s) return std::unexpected(std::string(kPoisoned));
    if (!(*s)->webview) return {};
    return (*s)->webview->evaluate(script);
}

// A missing id becomes JSON null, which the scripts' test against null treats as absent, so their
// message then carries no requestId.
Json request(const std::optional<std::string>& id) { return id ? Json(*id) : Json(nullptr); }

// A script whose answer comes back through the devtools bridge: the bridge is told first that a
// request waits for it, since it hands on no answer that nothing asked for.
PreviewResult run_answered(PreviewState& state, std::string type, const std::optional<std::string>& id,
                           const std::string& script) {
    // The slot is locked once for both steps, so the bridge that is told of the request and the
    // web view that runs the script come from the same state. Without a web view nothing is
    // registered, as no answer could come.
    auto s = state.slot->lock();
    if (!s) return std::unexpected(std::string(kPoisoned));
    if (!(*s)->webview) return {};
    // Must come before evaluate: an answer arriving before its request is registered would be
    // dropped as unrequested. With no bridge the script still runs.
    if ((*s)->bridge) (*s)->bridge->expect_answer(std::move(type), request(id));
    return (*s)->webview->evaluate(script);
}

}  // namespace

// Each function text is wrapped in parentheses, so adding an argument list makes it a call: kClick
// with the selector "#a" ends in ({"selector":"#a"}); on one line. Quotes and backslashes in a
// value are escaped by the encoder, so they stay inside their string.
std::string automation_script(std::string_view function, const Json& args) {
    // Invalid UTF-8 in an argument is replaced, never an exception.
    return std::string(function) + "(" + args.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
}

// Unlike the other commands, this one runs the caller's text as the script itself, with no
// wrapping or encoding.
PreviewResult preview_execute_js(PreviewState& state, Arg<"expression", std::string> expression) {
    return run_in_page(state, *expression);
}
PreviewResult preview_click(PreviewState& state, Arg<"selector", std::string> selector) {
    return run_in_page(state, automation_script(kClick, Json{{"selector", *selector}}));
}
PreviewResult preview_fill(PreviewState& state, Arg<"selector", std::string> selector,
                           Arg<"value", std::string> value) {
    return run_in_page(state, automation_script(kFill, Json{{"selector", *selector}, {"value", *value}}));
}
PreviewResult preview_hover(PreviewState& state, Arg<"selector", std::string> selector) {
    return run_in_page(state, automation_script(kHover, Json{{"selector", *selector}}));
}
// The type named here must equal the type the script puts in its message, and both sides get the
// same id, since the bridge matches an answer to its request by these two.
PreviewResult preview_inspect(PreviewState& state, Arg<"selector", std::string> selector,
                              Arg<"requestId", std::optional<std::string>> id) {
    return run_answered(state, "inspect-result", *id,
                        automation_script(kInspect, Json{{"selector", *selector}, {"requestId", request(*id)}}));
}
PreviewResult preview_snapshot(PreviewState& state, Arg<"requestId", std::optional<std::string>> id) {
    return run_answered(state, "snapshot-result", *id, automation_script(kSnapshot, Json{{"requestId", request(*id)}}));
}
// The page's answer comes later than this call returns, because the script draws only once its
// image has loaded.
PreviewResult preview_screenshot(PreviewState& state, Arg<"requestId", std::optional<std::string>> id) {
    return run_answered(state, "screenshot-result", *id,
                        automation_script(kScreenshot, Json{{"requestId", request(*id)}}));
}
PreviewResult preview_set_color_scheme(PreviewState& state, Arg<"scheme", std::string> scheme) {
    return run_in_page(state, automation_script(kColorScheme, Json{{"scheme", *scheme}}));
}

}  // namespace moriv
