// Put behind a copy of a report page: after layout, measures every label of the timelines
// (their SVG text) and every bar with the boxes the browser gives them, and writes each label
// that lies over another label or over a bar as JSON into a pre element of id label-check, for the
// test to read from the dumped DOM.
(function () {
  const boxes = (selector) =>
    Array.from(document.querySelectorAll(selector))
      .map((element) => ({ element, box: element.getBoundingClientRect() }))
      .filter(({ box }) => box.width > 0 && box.height > 0);
  // Overlap of more than half a pixel both ways: boxes that only touch do not count.
  const meet = (a, b) =>
    Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
    Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
  const name = ({ element, box }) =>
    `${element.tagName} "${element.firstChild ? element.firstChild.textContent : ""}" at ` +
    `${Math.round(box.left)},${Math.round(box.top)}`;
  const labels = boxes("svg text");
  const bars = boxes("svg rect");
  const faults = [];
  labels.forEach((label, i) => {
    for (const other of labels.slice(i + 1))
      if (meet(label.box, other.box)) faults.push(`${name(label)} over ${name(other)}`);
    for (const bar of bars)
      if (meet(label.box, bar.box)) faults.push(`${name(label)} over ${name(bar)}`);
  });
  const out = document.createElement("pre");
  out.id = "label-check";
  out.textContent = JSON.stringify({ labels: labels.length, bars: bars.length, faults });
  document.body.appendChild(out);
})();
