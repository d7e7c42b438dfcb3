// While the window has no focus, WebKit may drop its picture of the page some seconds after the
// last paint and start an empty one; the next update then draws only what changed (say, one
// card) on an empty window, until the page happens to repaint whole. Here every change of the
// page while unfocused also repaints the whole view, invisibly: a transparent layer over the
// page changes its (still transparent) colour, which WebKit repaints in full.
// Injected by the host at the start of every page load.
(() => {
  let layer = null;
  let shade = 0;

  const repaintWhole = () => {
    if (document.hasFocus() || !document.documentElement) {
      return;
    }
    if (!layer || !layer.isConnected) {
      layer = document.createElement('div');
      layer.setAttribute('aria-hidden', 'true');
      layer.style.cssText =
        'position:fixed;inset:0;pointer-events:none;z-index:2147483647;background-color:transparent';
      document.documentElement.appendChild(layer);
    }
    // A value unlike the last painted one even if several changes share a frame: two that
    // cancelled out would leave the style equal and repaint nothing.
    shade = (shade + 1) % 256;
    layer.style.backgroundColor = `rgba(${shade}, 0, 0, 0)`;
  };

  new MutationObserver((records) => {
    if (records.some((record) => record.target !== layer)) {
      repaintWhole();
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  // An image drawn once its data arrives repaints later than the change that asked for it.
  document.addEventListener('load', repaintWhole, true);
})();
