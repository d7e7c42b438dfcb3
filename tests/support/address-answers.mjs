// What an address endpoint may answer, shared by the address lookup's tests on every
// platform: routes for tests/support/https-server.mjs and the value each must give.

const bytes = (...list) => Buffer.from(list.flat());
const utf16le = (s) => Buffer.from(s, 'utf16le');

// /<prefix>/N redirects to /<prefix>/N-1 until 0, which answers 10.0.n.1.
function hop(n, extraHeaders = {}) {
  return (req, res) => {
    const left = Number(req.url.split('/').pop());
    if (left > 0) {
      res.writeHead(302, { Location: `${req.url.replace(/\d+$/, '')}${left - 1}`, ...extraHeaders });
      res.end('moved');
    } else {
      res.writeHead(200); // no Content-Type: nothing of a redirect's header may carry over
      res.end(`10.0.${n}.1\n`);
    }
  };
}

/** Routes of the answers below, plus /hop/0…11 (0 to 11 redirects). */
export function addressRoutes() {
  const routes = {
    '/crlf': { body: '203.0.113.7\r\n', headers: { 'Content-Type': 'text/plain' } },
    '/empty': { body: '' },
    '/blank': { body: ' \r\n\t\u00a0\u3000 ' },
    '/not-found': {
      status: 404,
      headers: { 'Content-Type': 'text/html; charset=UTF-8' },
      body: '\n<html>\n<body><h1>Not Found</h1></body>\n</html>\n',
    },
    '/server-error': { status: 500, body: 'Internal error  \n' },
    '/latin1': { headers: { 'Content-Type': 'text/plain; charset=ISO-8859-1' }, body: bytes(0x63, 0x61, 0x66, 0xe9) },
    '/utf16le-bom': {
      headers: { 'Content-Type': 'text/plain; charset=ISO-8859-1' },
      body: Buffer.concat([bytes(0xff, 0xfe), utf16le('192.0.2.44\r\n')]),
    },
    '/no-charset': { headers: { 'Content-Type': 'text/plain' }, body: 'año 10.0.0.1' },
    // A header byte outside visible ASCII voids the whole header: the body reads as UTF-8.
    '/dirty-header': {
      headers: { 'Content-Type': 'text/plain; charset=iso-8859-1; x=\u00e9' },
      body: bytes(0x63, 0x61, 0x66, 0xe9),
    },
  };
  for (let i = 0; i <= 11; i += 1) routes[`/hop/${i}`] = hop(0);
  for (let i = 0; i <= 2; i += 1) {
    routes[`/hop-ct/${i}`] = hop(2, { 'Content-Type': 'text/plain; charset=utf-16be' });
  }
  return routes;
}

/** [name, route, the lookup's value]: the trimmed, decoded body of any response. */
export const DECODED_ANSWERS = [
  ['address followed by CR LF', '/crlf', '203.0.113.7'],
  ['empty body', '/empty', ''],
  ['only white space', '/blank', ''],
  ['404 page', '/not-found', '<html>\n<body><h1>Not Found</h1></body>\n</html>'],
  ['500 page', '/server-error', 'Internal error'],
  ['ISO-8859-1 byte E9', '/latin1', 'café'],
  ['FF FE body despite the header', '/utf16le-bom', '192.0.2.44'],
  ['UTF-8 without a charset', '/no-charset', 'año 10.0.0.1'],
  ['header with a non-ASCII byte', '/dirty-header', 'caf\ufffd'],
  ['10 redirects', '/hop/10', '10.0.0.1'],
  ['charset only from the final response', '/hop-ct/2', '10.0.2.1'],
];

/**
 * The lookup's two time bounds, the one under test shortened to `bound` ms and the other set
 * to `long` ms, with slow answers that take `slow` ms, inside the bound that applies to them.
 * Each case names the bound that must end it (`bound`), if any, and the value expected.
 */
export function timeBoundCases({ bound, long, slow }) {
  return [
    { name: 'head never sent', route: { stall: 'head' }, headMs: bound, bodyMs: long, value: null, bound },
    { name: 'body stalls after the head', route: { stall: 'body', body: '10.' }, headMs: long, bodyMs: bound, value: null, bound },
    { name: 'slow body inside its own bound', route: { bodyDelayMs: slow, body: '10.9.9.9' }, headMs: bound, bodyMs: long, value: '10.9.9.9' },
    { name: 'slow head inside its bound', route: { headDelayMs: slow, body: '10.8.8.8' }, headMs: long, bodyMs: bound, value: '10.8.8.8' },
  ];
}
