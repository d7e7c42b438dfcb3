// The page's end of the command bridge on WebKitGTK: `window.qorvelHost.invoke(command, args)`
// posts {secret?, command, args} as JSON text to the "qorvelBridge" message handler and
// returns its reply; a failure rejects with the bare error text, not an Error object.
//
// The host runs this function at the start of every frame's load without arguments, and again
// in top-frame loads of its own origin with the per-process secret and the deployment's page
// settings, which then replace the first, secretless function for good.
/* exported installQorvelHost */
function installQorvelHost(secret, settings) {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.qorvelBridge;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const textOf = (e) => (e instanceof Error ? e.message : e);
  const invoke = (command, args) => {
    let message;
    try {
      message = JSON.stringify({ secret, command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(textOf(e)));
    }
    return post(message).catch((e) => {
      throw textOf(e);
    });
  };
  const hostPage = secret !== undefined;
  Object.defineProperty(window, 'qorvelHost', {
    value: Object.freeze(hostPage ? { invoke, settings } : { invoke }),
    configurable: !hostPage,
    enumerable: true,
    writable: false,
  });
}
