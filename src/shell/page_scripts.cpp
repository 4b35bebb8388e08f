/*
 * Holds the JavaScript that gives a page its link to native code. The first script sets up the
 * call and callback object and announces the page; the second sends link clicks through that
 * object, so it needs the first to have run in the same page. The third is built at run time from
 * one flag.
 */
#include "shell/page_scripts.hpp"

namespace qm::shell {

// A call registers two one-shot callbacks, and whichever is delivered first also deletes the
// other, so an answered call leaves nothing in the map. Arguments that cannot be serialised reject
// before anything is registered or posted. In deliver, an unknown id is skipped, and an exception
// from a callback is thrown again from a timer, so the rest of the batch still arrives.
const std::string_view bridge_script = R"js((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.quillmarsh;
  const post = (message) => handler.postMessage(message);
  const callbacks = new Map();
  // Ids start at a random point, so an id of the previous page is not one of this page.
  const start = new Uint32Array(1);
  crypto.getRandomValues(start);
  let nextId = start[0] + 1;

  function registerCallback(callback, once = false) {
    const id = nextId++;
    callbacks.set(id, once ? (payload) => { callbacks.delete(id); callback(payload); } : callback);
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      let text;
      try {
        text = JSON.stringify(args ?? {});
      } catch (error) {
        reject(String(error?.message ?? error));
        return;
      }
      let err = 0;
      const ok = registerCallback((value) => { callbacks.delete(err); resolve(value); }, true);
      err = registerCallback((error) => { callbacks.delete(ok); reject(error); }, true);
      post({ op: 'invoke', cmd: String(cmd), args: text === undefined ? '{}' : text, ok, err });
    });
  }
  // Called by the shell with one JSON text "[[callback, payload], ...]" per batch.
  function deliver(batch) {
    for (const [id, payload] of JSON.parse(batch)) {
      const callback = callbacks.get(id);
      if (!callback) continue;
      try {
        callback(payload);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
    }
  }
  Object.defineProperty(window, '__QM_IPC__', {
    value: Object.freeze({ invoke, registerCallback, unregisterCallback, deliver, post }),
    enumerable: false, configurable: false, writable: false,
  });
  // A new page: the shell closes every channel of the page before it.
  post({ op: 'hello' });
})();)js";

// The click's default action is cancelled only after the scheme has passed, so a link with another
// scheme, such as "ftp:", keeps the web view's own handling.
const std::string_view link_opener_script = R"js((() => {
  'use strict';
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
    if (!link || !(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch { return; }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    window.__QM_IPC__.invoke('plugin:opener|open_url', { url: url.href }).catch((error) => console.error(error));
  });
})();)js";

// The flag is written as a bare literal, so the page reads a boolean and not a string.
std::string updater_script(bool has_service) {
  return std::string("Object.defineProperty(window, '__QM_UPDATER__', {value: Object.freeze({service: ") +
         (has_service ? "true" : "false") + "})});";
}

}  // namespace qm::shell
