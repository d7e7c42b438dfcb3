// The page's end of the command bridge on WebView2, run at the creation of every document.
// WebView2 has no per-address script filter, so the script decides for itself: only the top
// frame of the host's origin keeps the per-process secret and the deployment's page settings;
// other frames and foreign pages get a function whose calls the host refuses.
//
// A call is posted as "<id>:<message JSON>"; the host answers with a JSON message
// {id, ok, value | error} that settles the call's promise (with the error text itself on
// failure). An id is a random tag of the document followed by a count, so that an answer to a
// document since replaced (a reload) settles nothing in the new one.
/* exported installQorvelHost */
function installQorvelHost(hostOrigin, hostSecret, hostSettings, linkClickNotePrefix) {
  'use strict';
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const hostPage = window === window.top && window.location.origin === hostOrigin;
  const secret = hostPage ? hostSecret : undefined;
  const settings = hostPage ? hostSettings : undefined;
  const post = webview.postMessage.bind(webview);
  const pending = new Map();
  const tag = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('');
  let count = 0;
  webview.addEventListener('message', (event) => {
    const answer = event.data;
    if (!answer || typeof answer !== 'object' || !pending.has(answer.id)) return;
    const call = pending.get(answer.id);
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });
  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      let message;
      try {
        message = JSON.stringify({ secret, command: String(command), args: args === undefined ? {} : args });
      } catch (e) {
        reject(String(e instanceof Error ? e.message : e));
        return;
      }
      count += 1;
      const id = tag + '.' + count;
      pending.set(id, { resolve, reject });
      post(id + ':' + message);
    });
  // Every click on a link, noted for the host before the click's own navigation starts:
  // WebView2 does not tell a link's navigation from a form's or a script's.
  const noteLinkClick = (event) => {
    if (!event.isTrusted || event.defaultPrevented) return;
    const link = event
      .composedPath()
      .find((node) => node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement);
    if (link && link.href) post(linkClickNotePrefix + link.href);
  };
  window.addEventListener('click', noteLinkClick);
  window.addEventListener('auxclick', noteLinkClick);
  Object.defineProperty(window, 'qorvelHost', {
    value: Object.freeze(hostPage ? { invoke, settings } : { invoke }),
    configurable: false,
    enumerable: true,
    writable: false,
  });
}
