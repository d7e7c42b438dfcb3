// A plain HTTP server on a free loopback port, answering from a table of paths.

import { createServer } from 'node:http';

/**
 * routes: { '/path': {status?, type?, headers?, body} | (req, res) => void }
 * @returns {Promise<{origin: string, port: number, requests: string[], close: () => Promise<void>}>}
 */
export async function startLoopbackServer(routes) {
  const requests = [];
  const server = createServer((req, res) => {
    const pathname = new URL(req.url, 'http://127.0.0.1').pathname;
    requests.push(pathname);
    const route = routes[pathname];
    if (typeof route === 'function') return route(req, res);
    if (!route) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('not found');
    }
    res.writeHead(route.status ?? 200, { 'Content-Type': route.type ?? 'text/html', ...route.headers });
    return res.end(route.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    port,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
