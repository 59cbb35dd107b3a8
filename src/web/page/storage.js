// The browser's local storage, where the page keeps its language, the
// pre-2.0 switch and the added sweep targets. Storage may be missing or
// refuse (private modes, policies): reads then give nothing and writes are
// dropped.
export const storage = {
  get(key) {
    try {
      return window.localStorage.getItem(key);
    } catch (e) {
      return null;
    }
  },
  remove(key) {
    try {
      window.localStorage.removeItem(key);
    } catch (e) {
      // nothing was kept
    }
  },
  set(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch (e) {
      // dropped on purpose
    }
  },
};
