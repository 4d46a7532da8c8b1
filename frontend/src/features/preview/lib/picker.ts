/** Request ids of answers sent by the in-page element picker (not by a command). */
export const PICK_PREFIX = 'pick-';

/**
 * Installed in the preview page while inspect mode is on: the next click is
 * taken (not passed to the page) and the element is described through the
 * agent's channel, as an inspect answer with a picker request id.
 */
export const PICKER_ON = `(function () {
  if (window.__moriv_pick) return;
  var props = ['color', 'background-color', 'font-size', 'font-family', 'padding', 'margin', 'border',
    'display', 'position', 'width', 'height'];
  window.__moriv_pick = function (e) {
    if (!window.__moriv_send) return;
    e.preventDefault();
    e.stopPropagation();
    var el = e.target, rect = el.getBoundingClientRect(), cs = window.getComputedStyle(el), styles = {};
    props.forEach(function (p) { styles[p] = cs.getPropertyValue(p); });
    window.__moriv_send({ type: 'inspect-result', requestId: '${PICK_PREFIX}' + Date.now(), data: {
      tagName: el.tagName.toLowerCase(), id: el.id || null,
      className: typeof el.className === 'string' && el.className ? el.className : null,
      textContent: (el.textContent || '').slice(0, 500),
      boundingBox: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
      computedStyles: styles } });
  };
  document.addEventListener('click', window.__moriv_pick, true);
})()`;

export const PICKER_OFF = `(function () {
  if (!window.__moriv_pick) return;
  document.removeEventListener('click', window.__moriv_pick, true);
  window.__moriv_pick = null;
})()`;
