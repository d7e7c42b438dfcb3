// Opens links that leave the page in the system's handler while the page stays put.
// Injected by the host at the start of every page load, before the page's own scripts.
(() => {
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];

  // Bubbling phase: the page's own handlers along the way have run (and may have
  // prevented the default) by the time the click reaches the window.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    // A click inside a link counts as a click on the link.
    const link = event
      .composedPath()
      .find((node) => typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A');
    if (!link || !link.href) {
      return;
    }
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) {
      return;
    }
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    // Opaque origins ("null", e.g. mailto:) are never the page's own.
    if (url.origin !== 'null' && url.origin === window.location.origin) {
      return;
    }
    if (!SCHEMES.includes(url.protocol)) {
      return;
    }
    event.preventDefault();
    // Not awaited: the student sees nothing either way.
    window.qorvelHost.invoke('open_external_url', { url: url.href });
  });
})();
