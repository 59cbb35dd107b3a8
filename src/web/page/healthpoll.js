// When the page reads the health document (no DOM): at load, then once per
// scan cycle, a while after the devices document's lastScan has moved, so
// that the info pass that follows the cycle has ended and its values are
// in. One read at a time, with the ETag of the last document: a 304 or a
// failed read keeps what is shown.

// A cycle's info pass gives each fetch at most 2 s; the read waits that
// and a margin for the pass to finish and the tool to draw its problems.
export const afterCycleMs = 3000;

// `address`: the document's address; `deliver(doc)` gets each new document
// parsed; `env` the fetch and the timer (the page's own by default).
export function healthPoller(address, deliver, env = globalThis) {
  let etag = null;
  let reading = false;
  let again = false;       // a read came due while one ran
  let timer = null;
  let cycle = null;        // the lastScan that the next or last read is for

  function read() {
    if (reading) {
      again = true;
      return;
    }
    reading = true;
    const headers = etag ? { 'If-None-Match': etag } : {};
    env.fetch(address, { cache: 'no-store', headers })
      .then((reply) => {
        if (reply.status !== 200) return;
        const tag = reply.headers.get('ETag');
        return reply.json().then((doc) => {
          if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) return;
          etag = tag;
          deliver(doc);
        });
      })
      .catch(() => {})
      .then(() => {
        reading = false;
        if (!again) return;
        again = false;
        read();
      });
  }

  // The devices document's lastScan is `lastScan` (a cycle has ended when
  // it moves): the first call only notes it, as the read at load covers it.
  function scanned(lastScan) {
    if (cycle === null) {
      cycle = lastScan;
      return;
    }
    if (lastScan === cycle) return;
    cycle = lastScan;
    if (timer !== null) return;  // the read due serves this cycle too
    timer = env.setTimeout(() => {
      timer = null;
      read();
    }, afterCycleMs);
  }

  return { read, scanned };
}
