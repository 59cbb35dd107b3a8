// Writes to the DOM that leave an unchanged element alone, so that live
// regions speak only on change and observers see only real changes.
export function setText(el, value) {
  if (el.textContent !== value) el.textContent = value;
}

export function setAttribute(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}
