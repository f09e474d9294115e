// Where a message's text lies against the boxes around it, read in the page
// itself. The browser journeys (Chromium) and the real-window test
// client/tests/window/long_text.test.sh (WebKitGTK) evaluate this file as one
// expression and call its methods.
({
  // The text of `textSel` must lie, left to right, inside that element, each
  // of `boxSels` and the window, and none of them nor the document may scroll
  // sideways. {ok, why, chars}: why lists every box the text runs out of.
  fit(textSel, boxSels) {
    const el = document.querySelector(textSel);
    if (!el) return { ok: false, why: `no ${textSel}`, chars: 0 };
    const range = document.createRange();
    range.selectNodeContents(el);
    const text = range.getBoundingClientRect();
    const why = [];
    const doc = document.scrollingElement || document.documentElement;
    const boxes = [[textSel, el], ...boxSels.map((s) => [s, document.querySelector(s)]), ['document', doc]];
    for (const [name, box] of boxes) {
      if (!box) {
        why.push(`no ${name}`);
        continue;
      }
      const b = name === 'document' ? { left: 0, right: window.innerWidth } : box.getBoundingClientRect();
      // Half a pixel for sub-pixel positions.
      if (text.left < b.left - 0.5 || text.right > b.right + 0.5)
        why.push(`text ${text.left}..${text.right} runs out of ${name} ${b.left}..${b.right}`);
      if (box.scrollWidth > box.clientWidth)
        why.push(`${name} scrolls sideways: ${box.scrollWidth} > ${box.clientWidth}`);
    }
    return { ok: why.length === 0, why: why.join('; '), chars: el.textContent.length };
  },

  // Each element's height and its text's line boxes, to a hundredth of a pixel.
  lines(sels) {
    const round = (v) => Math.round(v * 100) / 100;
    return sels.map((s) => {
      const el = document.querySelector(s);
      if (!el) return null;
      const range = document.createRange();
      range.selectNodeContents(el);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0);
      return {
        height: round(el.getBoundingClientRect().height),
        lines: rects.map((r) => [r.left, r.top, r.width, r.height].map(round)),
      };
    });
  },

  // The same measures with the stylesheet's long-word rules taken off these
  // elements, as the page laid them out before it had any.
  linesWithout(sels) {
    const style = document.createElement('style');
    style.textContent = `${sels.map((s) => `${s}, ${s} *`).join(', ')} { overflow-wrap: normal !important; word-break: normal !important; }`;
    document.head.append(style);
    try {
      return this.lines(sels);
    } finally {
      style.remove();
    }
  },
});
