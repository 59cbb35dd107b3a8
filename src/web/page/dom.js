// Writes to the DOM that leave an unchanged element alone, so that live
// regions speak only on change and observers see only real changes; the
// pulses kept in one phase.
export function setText(el, value) {
  if (el.textContent !== value) el.textContent = value;
}

export function setAttribute(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

// Leaves in `parent` the elements of `wanted`, in that order, right after
// `after` (or first, when it is null): what `drawn` holds but this drawing
// did not stamp is removed, and only the elements out of place move, so
// that focus and scroll anchoring stay with the rest.
export function placeDrawn(parent, after, wanted, drawn, stamp) {
  for (const [key, item] of drawn) {
    if (item.stamp === stamp) continue;
    item.el.remove();
    drawn.delete(key);
  }
  let next = after ? after.nextElementSibling : parent.firstElementChild;
  for (const el of wanted) {
    if (el === next) next = next.nextElementSibling;
    else parent.insertBefore(el, next);
  }
}

// New pulsing elements join the phase of the ones already on screen.
export function syncPulses(root) {
  for (const el of root.querySelectorAll('.pulse')) {
    if (!el.getAnimations) return;
    for (const animation of el.getAnimations()) animation.startTime = 0;
  }
}
