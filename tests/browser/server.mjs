// The test server: "/" and every other page path answer with the reply of the
// tool's own "/" route (through the page_reply program, so the bytes and the
// headers are the tool's), "/api/devices" with a canned devices document that
// a test sets (tagged with an ETag, and answered 304 when the request
// names that tag, when `etags` is set), "/api/scan" with 204, "/api/sweep"
// with the answer a test sets (recording the bodies it gets), GET
// "/api/sweep" with the progress a test sets, "/api/network" with a canned
// network check and "/api/health" with a canned health document (with an
// ETag, answered 304 when the request names it), "/api/identify" with the
// answer a test sets (recording the bodies it gets), POST "/api/backup"
// with what a test sets. Listens on 127.0.0.1,
// port chosen by the system; it never multicasts.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export function pageReplyProgram() {
  return process.env.CORVALITE_PAGE_REPLY ||
    path.resolve(here, '../../build/dev/tests/page_reply');
}

// The "/" route's reply to one request: { status, headers: [[name, value]], body: Buffer }.
export function routeReply(method, urlPath) {
  const out = execFileSync(pageReplyProgram(), [method, urlPath], { maxBuffer: 16 << 20 });
  const split = out.indexOf('\n\n');
  const head = out.subarray(0, split).toString('utf8').split('\n');
  return {
    status: Number(head[0]),
    headers: head.slice(1).map((line) => {
      const colon = line.indexOf(': ');
      return [line.slice(0, colon), line.slice(colon + 2)];
    }),
    body: out.subarray(split + 2),
  };
}

export const emptyDocument = () => ({ devices: [], interfaces: null, lastScan: 0, scanning: false });

// The health document of a table with nothing in it.
export const emptyHealth = () => ({ devices: [], problems: [] });

const tagOf = (body) => '"' + crypto.createHash('sha256').update(body).digest('base64url').slice(0, 22) + '"';

// Calls `then` with a request's whole body, as text.
function withBody(req, then) {
  let body = '';
  req.on('data', (chunk) => { body += chunk; });
  req.on('end', () => then(body));
}

// A canned answer: { status, message } as the tool's plain-text refusal,
// else `json` (200).
function answerOr(res, answer, json) {
  if (answer.status) {
    res.writeHead(answer.status, { 'Content-Type': 'text/plain; charset=utf-8' }).end(answer.message + '\n');
  } else {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' }).end(JSON.stringify(json));
  }
}

// The network check as the tool answers it before its first cycle.
export const emptyNetwork = () => ({
  scanning: false, lastScan: 0, interfaces: [], skipped: [], routes: { multicast: null, default: null },
  details: { asked: 0, answered: 0, failed: [] }, windows: null, findings: [],
});

// A full device object as the tool writes it, with `fields` laid over it.
export function device(fields) {
  return {
    id: '', instance: '', name: '', service: 'corvalite', host: '', ip: '', port: 80, txt: null,
    version: '', mac: '', leds: 0, product: '', online: true, lastSeen: 0, ...fields,
  };
}

export async function startServer() {
  const replies = new Map();
  const server = {
    document: emptyDocument(),
    // When set, answers "/api/devices" instead of the canned document: (req, res) => void.
    devicesHandler: null,
    devicesHeaders: {},
    // When true, the document goes out with an ETag made from its bytes, and
    // a request whose If-None-Match names it gets 304 with no body.
    etags: false,
    devicesRequests: [],
    // Status of every reply to "/api/devices" from the canned document.
    devicesStatuses: [],
    scanRequests: [],
    // "/api/sweep": every request as { method, type, body }, and the answer:
    // { probed, found } (200, JSON) or { status, message } (plain text).
    // sweepHandler, when set, answers instead: (req, res, body) => void.
    sweepRequests: [],
    sweepAnswer: { probed: 0, found: 0 },
    sweepHandler: null,
    // "/api/network": every request as { method, headers }, and the answer
    // (200, JSON); networkHandler, when set, answers instead: (req, res) => void.
    networkRequests: [],
    network: emptyNetwork(),
    networkHandler: null,
    // GET "/api/sweep": every request's time (Date.now()), and the answer (200, JSON).
    progressRequests: [],
    progress: { running: false },
    // POST "/api/sweep/stop": every request's method; stopHandler, when set,
    // runs before the 204: (req) => void.
    stopRequests: [],
    stopHandler: null,
    // "/api/health": every request as { method, headers, status }, and the
    // answer (200, JSON, tagged); healthHandler, when set, answers instead:
    // (req, res) => void.
    healthRequests: [],
    health: emptyHealth(),
    healthHandler: null,
    // "/api/identify": every request as { method, type, body }, and the
    // answer: { confirmed } (200, JSON) or { status, message } (plain text);
    // identifyHandler, when set, answers instead: (req, res, body) => void.
    identifyRequests: [],
    identifyAnswer: { confirmed: true },
    identifyHandler: null,
    // POST "/api/backup": every request's body, parsed ({ id, file }), and
    // the answer: backupHandler(request, res) => void; without one, 404.
    backupRequests: [],
    backupHandler: null,
    // Requests to "/api/devices", "/api/scan", "/api/sweep", "/api/network",
    // "/api/backup" and "/api/identify" since the last reset, counted where
    // each is added to its list (tests may empty those). Health reads are
    // left out, as the page's worker makes them unasked (see settle).
    apiRequests: 0,
    origin: '',
  };
  const http_ = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://test');
    if (url.pathname === '/api/devices') {
      server.devicesRequests.push({ method: req.method, headers: req.headers });
      server.apiRequests++;
      if (server.devicesHandler) return server.devicesHandler(req, res);
      const body = JSON.stringify(server.document) + '\n';
      const headers = { 'Content-Type': 'application/json', 'Cache-Control': 'no-store', ...server.devicesHeaders };
      if (server.etags) {
        headers.ETag = tagOf(body);
        if (req.headers['if-none-match'] === headers.ETag) {
          server.devicesStatuses.push(304);
          res.writeHead(304, { ETag: headers.ETag, 'Cache-Control': 'no-store' }).end();
          return;
        }
      }
      server.devicesStatuses.push(200);
      res.writeHead(200, headers);
      res.end(body);
      return;
    }
    if (url.pathname === '/api/scan') {
      withBody(req, (body) => {
        server.scanRequests.push({ method: req.method, body });
        server.apiRequests++;
        res.writeHead(204).end();
      });
      return;
    }
    if (url.pathname === '/api/sweep/stop') {
      server.stopRequests.push(req.method);
      server.apiRequests++;
      if (server.stopHandler) server.stopHandler(req);
      res.writeHead(204).end();
      return;
    }
    if (url.pathname === '/api/sweep' && req.method === 'GET') {
      server.progressRequests.push(Date.now());
      server.apiRequests++;
      res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' })
        .end(JSON.stringify(server.progress));
      return;
    }
    if (url.pathname === '/api/health') {
      const record = { method: req.method, headers: req.headers, status: 200 };
      server.healthRequests.push(record);
      if (server.healthHandler) return server.healthHandler(req, res);
      const body = JSON.stringify(server.health);
      const tag = tagOf(body);
      if (req.headers['if-none-match'] === tag) {
        record.status = 304;
        res.writeHead(304, { ETag: tag, 'Cache-Control': 'no-store' }).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store', ETag: tag }).end(body);
      return;
    }
    if (url.pathname === '/api/sweep') {
      withBody(req, (body) => {
        server.sweepRequests.push({ method: req.method, type: req.headers['content-type'] ?? null, body });
        server.apiRequests++;
        if (server.sweepHandler) return server.sweepHandler(req, res, body);
        const answer = server.sweepAnswer;
        answerOr(res, answer, { probed: answer.probed, found: answer.found });
      });
      return;
    }
    if (url.pathname === '/api/backup') {
      withBody(req, (body) => {
        const asked = JSON.parse(body);
        server.backupRequests.push(asked);
        server.apiRequests++;
        if (server.backupHandler) return server.backupHandler(asked, res);
        res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('no such device\n');
      });
      return;
    }
    if (url.pathname === '/api/identify') {
      withBody(req, (body) => {
        server.identifyRequests.push({ method: req.method, type: req.headers['content-type'] ?? null, body });
        server.apiRequests++;
        if (server.identifyHandler) return server.identifyHandler(req, res, body);
        answerOr(res, server.identifyAnswer, { confirmed: server.identifyAnswer.confirmed, seconds: 10 });
      });
      return;
    }
    if (url.pathname === '/api/network') {
      server.networkRequests.push({ method: req.method, headers: req.headers });
      server.apiRequests++;
      if (server.networkHandler) return server.networkHandler(req, res);
      res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' })
        .end(JSON.stringify(server.network));
      return;
    }
    const key = req.method + ' ' + url.pathname;
    if (!replies.has(key)) replies.set(key, routeReply(req.method, url.pathname));
    const reply = replies.get(key);
    res.writeHead(reply.status, Object.fromEntries(reply.headers));
    res.end(reply.body);
  });
  await new Promise((resolve) => http_.listen(0, '127.0.0.1', resolve));
  server.origin = `http://127.0.0.1:${http_.address().port}`;
  server.reset = () => {
    server.document = emptyDocument();
    server.devicesHandler = null;
    server.devicesHeaders = {};
    server.etags = false;
    server.devicesRequests = [];
    server.devicesStatuses = [];
    server.scanRequests = [];
    server.sweepRequests = [];
    server.sweepAnswer = { probed: 0, found: 0 };
    server.sweepHandler = null;
    server.stopRequests = [];
    server.stopHandler = null;
    server.networkRequests = [];
    server.network = emptyNetwork();
    server.networkHandler = null;
    server.progressRequests = [];
    server.progress = { running: false };
    server.healthRequests = [];
    server.health = emptyHealth();
    server.healthHandler = null;
    server.identifyRequests = [];
    server.identifyAnswer = { confirmed: true };
    server.identifyHandler = null;
    server.backupRequests = [];
    server.backupHandler = null;
    server.apiRequests = 0;
  };
  server.close = () => new Promise((resolve) => {
    http_.closeAllConnections();
    http_.close(resolve);
  });
  return server;
}
