// The "/" route's own replies, read through page_reply, and the policy that
// goes with the page: its hashes must be those of the inline style sheet and
// script actually served, or the browser would refuse to run them.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { test } from 'node:test';
import { routeReply } from './server.mjs';

const header = (reply, name) => reply.headers.find(([n]) => n.toLowerCase() === name.toLowerCase())?.[1];

test('the page is served on "/" only, whatever the method', () => {
  const cases = [
    ['GET', '/', 200],
    ['POST', '/', 200],
    ['HEAD', '/', 200],
    ['GET', '/index.html', 404],
    ['GET', '/favicon.ico', 404],
    ['POST', '/api/devices/', 404],
    ['GET', '//', 404],
    ['GET', '', 404],
  ];
  const page = routeReply('GET', '/').body;
  for (const [method, path, status] of cases) {
    const reply = routeReply(method, path);
    const what = `${method} ${JSON.stringify(path)}`;
    assert.equal(reply.status, status, what);
    if (status === 200) {
      assert.equal(header(reply, 'Content-Type'), 'text/html; charset=utf-8', what);
      assert.equal(header(reply, 'Cache-Control'), 'no-store', what);
      assert.ok(reply.body.equals(page), what);
    } else {
      assert.equal(header(reply, 'Content-Type'), 'text/plain; charset=utf-8', what);
      assert.equal(reply.body.toString(), '404 page not found\n', what);
      assert.equal(header(reply, 'Content-Security-Policy'), undefined, what);
    }
  }
});

test('the page is one UTF-8 document that names nothing outside itself', () => {
  const body = routeReply('GET', '/').body;
  const html = body.toString('utf8');
  assert.ok(Buffer.from(html, 'utf8').equals(body), 'valid UTF-8');
  assert.match(html, /^<!doctype html>/i);
  assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1">/);
  assert.match(html, /<link rel="icon" href="data:image\/svg\+xml,/);
  // No address other than the SVG namespace, and nothing fetched by src=.
  const addresses = html.match(/(https?:)?\/\/[a-z0-9.-]+\.[a-z]{2,}[^\s"']*/gi) ?? [];
  assert.deepEqual(addresses.filter((a) => !a.includes('www.w3.org/2000/svg')), []);
  assert.doesNotMatch(html, /\ssrc=/i);
  assert.doesNotMatch(html, /\sstyle=/i, 'style attributes would be blocked by the policy');
});

test('the policy allows exactly the served inline style sheet and script', () => {
  const reply = routeReply('GET', '/');
  const html = reply.body.toString('utf8');
  const inner = (tag) => {
    const parts = html.split(`<${tag}>`);
    assert.equal(parts.length, 2, `one <${tag}>`);
    return parts[1].split(`</${tag}>`)[0];
  };
  const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;
  const expected = [
    "default-src 'none'",
    `style-src ${hash(inner('style'))}`,
    `script-src ${hash(inner('script'))}`,
    'worker-src blob:',
    'img-src data:',
    "connect-src 'self'",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-ancestors 'none'",
  ].join('; ');
  assert.equal(header(reply, 'Content-Security-Policy'), expected);
});
