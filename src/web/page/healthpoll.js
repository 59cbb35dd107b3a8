// When the page reads the health document (no DOM): at load, then once per
// scan cycle, when the tool says that the cycle's info pass has ended. The
// tool keeps the document, and its ETag, as they were while a cycle, its
// info pass or a sweep runs, and draws it again once they have ended: so
// after the devices document's lastScan has moved, the page reads it with
// the ETag of the last one at each poll, and the first new document (a 200
// rather than a 304) is the one after the pass. One read at a time: a 304
// or a failed read keeps what is shown, and the next poll asks again.

// `address`: the document's address; `deliver(doc)` gets each new document
// parsed; `env` the fetch (the page's own by default).
export function healthPoller(address, deliver, env = globalThis) {
  let etag = null;
  let reading = false;
  let again = false;       // a read at load came while one ran
  let cycle = null;        // the lastScan of the last whole devices document
  let waiting = false;     // a cycle has ended whose document has not come yet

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
          waiting = false;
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

  // A poll of the devices document came back with a document or a 304;
  // `lastScan` is the last whole document's (a cycle has ended when it
  // moves). The first call only notes it, as the read at load covers it.
  function polled(lastScan) {
    if (cycle === null) {
      cycle = lastScan;
      return;
    }
    if (lastScan !== cycle) {
      cycle = lastScan;
      waiting = true;
    }
    if (waiting && !reading) read();
  }

  return { read, polled };
}
