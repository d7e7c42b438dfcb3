// A small HTTPS server on a free loopback port (or the one given) that answers each path with a scripted
// response. It runs inside the test process; stop() ends it and every open connection.
//
// A route is a function (req, res) or an object:
//   { status = 200, headers = {}, body = '' (string or Buffer),
//     headDelayMs,            // wait before sending the head
//     bodyDelayMs,            // wait between the head and the body
//     stall: 'head' | 'body'  // never send the head / send the head and part of the body, then stop
//   }
import https from 'node:https';

export async function startHttpsServer({ key, cert, routes = {}, host = '127.0.0.1', port: listenPort = 0 }) {
  const sockets = new Set();
  const timers = new Set();
  const requests = [];
  const later = (ms, fn) => {
    const t = setTimeout(() => {
      timers.delete(t);
      fn();
    }, ms);
    timers.add(t);
  };

  const server = https.createServer({ key, cert }, (req, res) => {
    const url = new URL(req.url, 'https://localhost');
    requests.push({ method: req.method, path: url.pathname, headers: req.headers });
    const route = routes[url.pathname];
    if (typeof route === 'function') return route(req, res);
    if (!route) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      return res.end('no route');
    }
    const { status = 200, headers = {}, body = '', headDelayMs = 0, bodyDelayMs = 0, stall } = route;
    if (stall === 'head') return undefined;
    const bytes = Buffer.isBuffer(body) ? body : Buffer.from(body, 'utf8');
    later(headDelayMs, () => {
      if (stall === 'body') {
        res.writeHead(status, { ...headers, 'Content-Length': String(bytes.length + 64) });
        res.write(bytes);
        return;
      }
      res.writeHead(status, { 'Content-Length': String(bytes.length), ...headers });
      res.flushHeaders();
      later(bodyDelayMs, () => res.end(bytes));
    });
    return undefined;
  });
  let connections = 0;
  server.on('connection', (socket) => {
    connections += 1;
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('tlsClientError', () => {}); // refused handshakes are part of the tests

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(listenPort, host, resolve);
  });
  const { port } = server.address();
  const origin = `https://${host.includes(':') ? `[${host}]` : host}:${port}`;
  return {
    port,
    origin,
    url: (pathname) => `${origin}${pathname}`,
    requests,
    routes,
    get connections() {
      return connections; // TCP connections, also those whose handshake the client gave up
    },
    stop: async () => {
      for (const t of timers) clearTimeout(t);
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
