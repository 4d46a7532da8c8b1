// Moriv devtools agent: reports this page's console, errors and requests to the devtools bridge
// on ws://127.0.0.1:__MORIV_DEVTOOLS_PORT__ and carries the answers of inspection requests.
(function () {
  if (window.__MORIV_DEVTOOLS__) return;
  window.__MORIV_DEVTOOLS__ = true;

  var PORT = __MORIV_DEVTOOLS_PORT__;
  var TOKEN = '__MORIV_DEVTOOLS_TOKEN__';
  var MAX_QUEUE = 200;
  // A page that logs in a tight loop must not pile up in this process: long texts are cut here,
  // and while the socket has this much unsent, the newest MAX_HELD messages wait and the older
  // ones are skipped and counted.
  var MAX_TEXT = 5000;
  var MAX_BUFFERED = 1024 * 1024;
  var MAX_HELD = 500;
  var held = [];
  var skipped = 0;
  var draining = false;
  var ws = null;
  var queue = [];

  // The page's own functions, kept before the page's scripts can replace them.
  var NativeWebSocket = window.WebSocket;
  var wsSend = NativeWebSocket.prototype.send;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var setTimer = window.setTimeout;
  var origConsole = {};
  var levels = ['log', 'warn', 'error', 'info', 'debug'];
  var origFetch = window.fetch;
  var xhrProto = window.XMLHttpRequest && window.XMLHttpRequest.prototype;
  var origOpen = xhrProto && xhrProto.open;
  var origSend = xhrProto && xhrProto.send;

  function connect() {
    var sock;
    try {
      sock = new NativeWebSocket('ws://127.0.0.1:' + PORT + '/' + TOKEN);
    } catch (e) {
      return;
    }
    ws = sock;
    sock.onopen = function () {
      var pending = queue;
      queue = [];
      for (var i = 0; i < pending.length; i++) apply(wsSend, sock, [pending[i]]);
    };
    sock.onclose = function () {
      if (ws === sock) ws = null;
      setTimeout(connect, 1000);
    };
    sock.onerror = function () {
      if (ws === sock) ws = null;
    };
  }

  function send(message) {
    var text;
    try {
      text = stringify(message);
    } catch (e) {
      return;
    }
    if (ws && ws.readyState === 1) {
      if (held.length || ws.bufferedAmount > MAX_BUFFERED) {
        hold(text);
        return;
      }
      apply(wsSend, ws, [text]);
    } else if (queue.length < MAX_QUEUE) {
      queue.push(text);
    }
  }

  function cut(text) {
    if (text.length <= MAX_TEXT) return text;
    return text.slice(0, MAX_TEXT) + '\u2026 [' + (text.length - MAX_TEXT) + ' more characters cut]';
  }

  function hold(text) {
    held.push(text);
    // Trimmed in steps, so that a flood costs no copy per message.
    if (held.length > 2 * MAX_HELD) {
      skipped += held.length - MAX_HELD;
      held = held.slice(held.length - MAX_HELD);
    }
    if (!draining) {
      draining = true;
      apply(setTimer, window, [drain, 50]);
    }
  }

  function drain() {
    draining = false;
    if (!ws || ws.readyState !== 1) return;
    if (ws.bufferedAmount > MAX_BUFFERED) {
      draining = true;
      apply(setTimer, window, [drain, 50]);
      return;
    }
    if (held.length > MAX_HELD) {
      skipped += held.length - MAX_HELD;
      held = held.slice(held.length - MAX_HELD);
    }
    var pending = held;
    held = [];
    if (skipped) {
      apply(wsSend, ws, [stringify({ type: 'console', level: 'warn', timestamp: Date.now(),
        args: [skipped + ' console messages skipped: the page sent them faster than the panel can show'] })]);
      skipped = 0;
    }
    for (var i = 0; i < pending.length; i++) apply(wsSend, ws, [pending[i]]);
  }

  function serialize(arg) {
    if (arg === undefined) return '__undefined__';
    if (arg === null) return null;
    var t = typeof arg;
    if (t === 'string') return cut(arg);
    if (t === 'number' || t === 'boolean') return arg;
    if (arg instanceof Error) return { __type: 'Error', message: cut(String(arg.message)), stack: arg.stack && cut(String(arg.stack)) };
    if (typeof HTMLElement !== 'undefined' && arg instanceof HTMLElement) {
      var s = '<' + arg.tagName.toLowerCase();
      if (arg.id) s += '#' + arg.id;
      var cls = arg.getAttribute('class');
      if (cls) s += '.' + cls.split(' ').join('.');
      return s + '>';
    }
    try {
      var json = stringify(arg);
      return json.length > MAX_TEXT ? cut(json) : parse(json);
    } catch (e) {
      return cut(String(arg));
    }
  }

  levels.forEach(function (level) {
    var orig = console[level];
    origConsole[level] = orig;
    console[level] = function () {
      var args = Array.prototype.slice.call(arguments);
      if (orig) apply(orig, console, args);
      send({ type: 'console', level: level, args: args.map(serialize), timestamp: Date.now() });
    };
  });

  function networkMessage(method, url, status, statusText, reqType, startTime, responseSize, error) {
    return {
      type: 'network',
      method: method,
      url: url,
      status: status,
      statusText: statusText,
      reqType: reqType,
      startTime: startTime,
      duration: Date.now() - startTime,
      responseSize: responseSize,
      error: error,
    };
  }

  if (origFetch) {
    window.fetch = function (input, init) {
      init = init || {};
      var method = String(init.method || 'GET').toUpperCase();
      var url = typeof input === 'string' ? input : input && input.url ? input.url : String(input);
      var startTime = Date.now();
      return apply(origFetch, window, arguments).then(
        function (response) {
          var done = function (size) {
            send(networkMessage(method, url, response.status, response.statusText || '', 'fetch', startTime, size, null));
          };
          try {
            response.clone().text().then(
              function (body) { done(body.length); },
              function () { done(null); }
            );
          } catch (e) {
            done(null);
          }
          return response;
        },
        function (err) {
          var text = !err ? 'Network error' : err.message || String(err);
          send(networkMessage(method, url, null, '', 'fetch', startTime, null, text));
          throw err;
        }
      );
    };
  }

  // Only text responses are read as text; other kinds report their byte length when known.
  function xhrSize(xhr) {
    var type = xhr.responseType;
    if (type === '' || type === 'text') return xhr.responseText ? xhr.responseText.length : null;
    var r = xhr.response;
    if (r == null) return null;
    if (typeof r.byteLength === 'number') return r.byteLength;
    if (typeof r.size === 'number') return r.size;
    return null;
  }

  if (xhrProto) {
    xhrProto.open = function (method, url) {
      this.__moriv = { method: String(method || 'GET').toUpperCase(), url: url };
      return apply(origOpen, this, arguments);
    };
    xhrProto.send = function () {
      var xhr = this;
      var info = xhr.__moriv;
      if (info) {
        info.startTime = Date.now();
        xhr.addEventListener('load', function () {
          var status = xhr.status || null;
          send(networkMessage(info.method, info.url, status, xhr.statusText || '', 'xhr', info.startTime,
            xhrSize(xhr), xhr.status === 0 ? 'Network error' : null));
        });
        xhr.addEventListener('error', function () {
          send(networkMessage(info.method, info.url, null, '', 'xhr', info.startTime, null, 'Network error'));
        });
        xhr.addEventListener('abort', function () {
          send(networkMessage(info.method, info.url, null, '', 'xhr', info.startTime, null, 'Aborted'));
        });
      }
      return apply(origSend, xhr, arguments);
    };
  }

  window.addEventListener('error', function (event) {
    var msg = { type: 'console', level: 'error', args: [event.message || 'Unknown error'], timestamp: Date.now() };
    if (event.error) {
      if (event.error.stack) msg.stack = event.error.stack;
    } else {
      msg.stack = event.filename + ':' + event.lineno + ':' + event.colno;
    }
    send(msg);
  });

  window.addEventListener('unhandledrejection', function (event) {
    send({
      type: 'console',
      level: 'error',
      args: ['Unhandled Promise Rejection:', serialize(event.reason)],
      timestamp: Date.now(),
    });
  });

  window.__moriv_send = send;
  connect();
})();
