/*
 * Builds the JavaScript half of the host bridge by setting two strings into a fixed template. In
 * the page, invoke posts a call as JSON text with the message key, and the host's reply settles
 * its promise: a reply with an err member rejects, any other resolves with ok. listen and unlisten
 * send their own commands through invoke, while the callbacks stay in a map on the page. The
 * host's events come in through __deliver as a batch of [event, payload] pairs.
 */
#include "shell/ipc_script.hpp"

#include "lib/json.hpp"

namespace moriv::shell {

namespace {
// A second run in the same document returns at the first check, since defining the fixed property
// again would throw. deliver walks a copy of the callbacks, so one that listens or unlistens does
// not change the round, and one that throws does not stop the rest.
constexpr const char* kScript = R"JS((function () {
  'use strict';
  if (window.__MORIV_IPC__) return;
  const key = __KEY__;
  const label = __LABEL__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.moriv;
  const listeners = new Map();
  let nextListener = 1;

  function invoke(cmd, args) {
    const message = { key: key, cmd: String(cmd) };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      message.bytes = Array.from(new Uint8Array(args instanceof ArrayBuffer ? args : args.buffer));
    } else {
      message.args = args === undefined ? {} : args;
    }
    let text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return handler.postMessage(text).then(function (reply) {
      // A text answer comes as it is, in an object; any other as the JSON text of one.
      const r = typeof reply === 'string' ? JSON.parse(reply) : reply;
      if (Object.prototype.hasOwnProperty.call(r, 'err')) throw r.err;
      return r.ok;
    });
  }

  // The callback is in place before the host hears of it: an event the host sends as soon as it
  // knows of the listener may arrive ahead of the answer.
  function listen(event, callback) {
    const id = nextListener++;
    let byId = listeners.get(event);
    if (!byId) listeners.set(event, (byId = new Map()));
    byId.set(id, callback);
    return invoke('plugin:event|listen', { event: event }).then(function () {
      return function unlisten() {
        const m = listeners.get(event);
        if (m && m.delete(id)) invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    }, function (err) {
      const m = listeners.get(event);
      if (m) m.delete(id);
      throw err;
    });
  }

  function deliver(batch) {
    for (const item of batch) {
      const m = listeners.get(item[0]);
      if (!m) continue;
      for (const cb of Array.from(m.values())) {
        try { cb(item[1]); } catch (e) { console.error(e); }
      }
    }
  }

  // Presses on an element marked as a drag region move the window; a double press maximises.
  // Only the marked element itself counts, not its children.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-moriv-drag-region')) return;
    const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    invoke(cmd, { label: label }).catch(function () {});
  }, true);

  Object.defineProperty(window, '__MORIV_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen, label: label, __deliver: deliver }),
    writable: false, configurable: false, enumerable: false,
  });
})();
)JS";

// Changes the first match only, so a placeholder may stand just once in the template; without a
// match the text stays as it is.
void replace(std::string& s, const std::string& what, const std::string& with) {
    auto at = s.find(what);
    if (at != std::string::npos) s.replace(at, what.size(), with);
}
}  // namespace

std::string ipc_script(const std::string& message_key, const std::string& window_label) {
    std::string s = kScript;
    // dump() gives a quoted and escaped literal: a label a"b becomes "a\"b" and cannot end the
    // string early.
    replace(s, "__KEY__", Json(message_key).dump());
    replace(s, "__LABEL__", Json(window_label).dump());
    return s;
}

}  // namespace moriv::shell
