#!/usr/bin/env node
// Draws the page's brand images: the mark, the wordmark for dark backgrounds and
// the document icon. The wordmark's letters are outlines of a Debian font, so the
// page needs no font for them. Run once at development time; the SVGs are committed.
"use strict";

const fs = require("fs");
const path = require("path");
const opentype = require("opentype.js");

const GREEN = "#62C733";
const INK = "#F5F7FA";
const ICON_BACKGROUND = "#282C34";
const TITLE = "Pellimoor";

const options = {
  font: "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
  out: path.join(__dirname, "..", "..", "web", "public"),
  // --font=FILE and --out=FOLDER override these
  ...Object.fromEntries(
    process.argv.slice(2).map((arg) => arg.replace(/^--/, "").split("=")),
  ),
};

// ---- the mark: a ring open at the top right, whose head is an arrow, around a dot

// In the mark's own 64-unit box. The ring's centre sits a little below the box's
// centre, so the arrow head above it and the ring below balance.
const MARK = {
  centre: [32, 33],
  radius: 20, // centre line of the ring
  weight: 9.5, // ring thickness
  headAngle: -90, // where the ring ends in the arrow head (degrees, y down)
  tailAngle: -22, // where the ring starts, with a round end
  headHalfWidth: 10, // arrow head reaches this far either side of the centre line
  headLength: 13, // along the ring, from the head's base to its tip
  dot: 6.5,
};

const rad = (degrees) => (degrees * Math.PI) / 180;

/** Path data of the mark with its ring centred on (cx, cy), `scale` times its 64-unit size. */
function markPath(cx, cy, scale, decimals, mark = MARK) {
  const at = (angle, r) => [
    cx + Math.cos(rad(angle)) * r * scale,
    cy + Math.sin(rad(angle)) * r * scale,
  ];
  const outer = (mark.radius + mark.weight / 2) * scale;
  const inner = (mark.radius - mark.weight / 2) * scale;
  const cap = (mark.weight / 2) * scale;
  const head = mark.headAngle + 360;
  const tip = head + ((mark.headLength / mark.radius) * 180) / Math.PI;
  const p = new PathWriter(decimals);
  // Round centre and radius first, so the dot's two half circles meet exactly.
  const dot = p.round(mark.dot * scale);
  [cx, cy] = [p.round(cx), p.round(cy)];
  p.move(...at(mark.tailAngle, mark.radius + mark.weight / 2));
  p.arc(outer, 1, 1, ...at(head, mark.radius + mark.weight / 2));
  p.line(...at(head, mark.radius + mark.headHalfWidth));
  p.line(...at(tip, mark.radius));
  p.line(...at(head, mark.radius - mark.headHalfWidth));
  p.line(...at(head, mark.radius - mark.weight / 2));
  p.arc(inner, 1, 0, ...at(mark.tailAngle, mark.radius - mark.weight / 2));
  p.arc(cap, 0, 1, ...at(mark.tailAngle, mark.radius + mark.weight / 2));
  p.close();
  p.move(cx - dot, cy);
  p.arc(dot, 1, 0, cx + dot, cy);
  p.arc(dot, 1, 0, cx - dot, cy);
  p.close();
  return p.toString();
}

// ---- compact path data: relative commands from rounded absolute points, so
// rounding never drifts along a long outline

class PathWriter {
  constructor(decimals) {
    this.decimals = decimals;
    this.parts = [];
    this.current = [0, 0];
    this.start = [0, 0];
  }
  round(value) {
    const f = 10 ** this.decimals;
    return Math.round(value * f) / f;
  }
  number(value) {
    const v = this.round(value);
    const text = String(Object.is(v, -0) ? 0 : v);
    return text.replace(/^(-?)0\./, "$1.");
  }
  emit(command, numbers) {
    let text = command;
    let previous = "";
    for (const n of numbers) {
      const token = typeof n === "string" ? n : this.number(n);
      const needsGap =
        previous !== "" &&
        !token.startsWith("-") &&
        !(token.startsWith(".") && previous.includes("."));
      text += (needsGap ? " " : "") + token;
      previous = token;
    }
    this.parts.push(text);
  }
  relative(x, y) {
    const ax = this.round(x);
    const ay = this.round(y);
    const d = [ax - this.current[0], ay - this.current[1]];
    this.current = [ax, ay];
    return d;
  }
  move(x, y) {
    this.emit("m", this.relative(x, y));
    this.start = this.current;
  }
  line(x, y) {
    const [dx, dy] = this.relative(x, y);
    if (dy === 0 && dx === 0) return;
    if (Math.abs(dy) < 1e-9) this.emit("h", [dx]);
    else if (Math.abs(dx) < 1e-9) this.emit("v", [dy]);
    else this.emit("l", [dx, dy]);
  }
  curve(x1, y1, x2, y2, x, y) {
    const base = this.current;
    const c1 = [this.round(x1) - base[0], this.round(y1) - base[1]];
    const c2 = [this.round(x2) - base[0], this.round(y2) - base[1]];
    this.emit("c", [...c1, ...c2, ...this.relative(x, y)]);
  }
  arc(r, large, sweep, x, y) {
    this.emit("a", [r, r, "0", String(large), String(sweep), ...this.relative(x, y)]);
  }
  close() {
    this.parts.push("z");
    this.current = this.start;
  }
  toString() {
    return this.parts.join("");
  }
}

// ---- the wordmark

const WORDMARK = { width: 704.31, height: 120, word: "pellimoor", markLetter: 6, markSize: 1.2 };

function loadFont(file) {
  const bytes = fs.readFileSync(file);
  return opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
}

function glyphPath(glyph, x, baseline, scale, writer) {
  // Font units run upwards; the image's run downwards.
  const X = (u) => x + u * scale;
  const Y = (u) => baseline - u * scale;
  for (const c of glyph.path.commands) {
    if (c.type === "M") writer.move(X(c.x), Y(c.y));
    else if (c.type === "L") writer.line(X(c.x), Y(c.y));
    else if (c.type === "C") writer.curve(X(c.x1), Y(c.y1), X(c.x2), Y(c.y2), X(c.x), Y(c.y));
    else if (c.type === "Q") {
      // Raise to a cubic: the writer speaks cubics only.
      const [px, py] = writer.current;
      const qx = X(c.x1), qy = Y(c.y1), ex = X(c.x), ey = Y(c.y);
      writer.curve(px + (2 / 3) * (qx - px), py + (2 / 3) * (qy - py),
        ex + (2 / 3) * (qx - ex), ey + (2 / 3) * (qy - ey), ex, ey);
    } else if (c.type === "Z") writer.close();
  }
}

// The letters fill the box from the i's dot to the p's descender; the space left
// over is spread evenly between the letters. The first o of "moor" is the mark,
// a little larger than the letter and standing on the baseline like it.
function wordmark(font) {
  const { width, height, word, markLetter, markSize } = WORDMARK;
  const glyphs = [...word].map((ch) => font.charToGlyph(ch));
  const boxes = glyphs.map((g) => g.getBoundingBox());
  const top = Math.max(...boxes.map((b) => b.y2));
  const bottom = Math.min(...boxes.map((b) => b.y1));
  const scale = height / (top - bottom);
  const baseline = top * scale;

  const o = boxes[markLetter];
  const oWidth = o.x2 - o.x1;
  const ringDiameter = (o.y2 - o.y1) * markSize * scale;
  const markScale = ringDiameter / (2 * MARK.radius + MARK.weight);

  // Advances in font units, kerned between letters (not next to the mark),
  // the mark's widened by its growth.
  const advances = glyphs.map((g, i) => {
    let advance = g.advanceWidth;
    if (i === markLetter) advance += oWidth * (markSize - 1);
    else if (i + 1 < glyphs.length && i + 1 !== markLetter)
      advance += font.getKerningValue(g, glyphs[i + 1]);
    return advance;
  });
  const last = glyphs.length - 1;
  const inkLeft = boxes[0].x1;
  const inkRight = glyphs[last].advanceWidth - boxes[last].x2;
  const naturalWidth = (advances.reduce((sum, a) => sum + a, 0) - inkLeft - inkRight) * scale;
  const tracking = (width - naturalWidth) / last;

  const letters = new PathWriter(1);
  let mark = "";
  let x = -inkLeft * scale;
  glyphs.forEach((g, i) => {
    if (i === markLetter) {
      const cx = x + ((o.x1 + o.x2 + oWidth * (markSize - 1)) / 2) * scale;
      const cy = baseline - o.y1 * scale - ringDiameter / 2;
      mark = markPath(cx, cy, markScale, 2);
    } else {
      glyphPath(g, x, baseline, scale, letters);
    }
    x += advances[i] * scale + tracking;
  });
  console.error(`wordmark: letters ${(tracking / scale / font.unitsPerEm).toFixed(3)} em apart`);
  return svg(`0 0 ${width} ${height}`, "wordmark-title",
    `<path fill="${INK}" d="${letters}"/><path fill="${GREEN}" d="${mark}"/>`);
}

function svg(viewBox, titleId, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${viewBox}" role="img" aria-labelledby="${titleId}"><title id="${titleId}">${TITLE}</title>${body}</svg>\n`;
}

function write(name, content) {
  const file = path.join(options.out, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
  console.error(`${file}: ${Buffer.byteLength(content)} bytes`);
}

const ICON_MARK_SCALE = 0.42;
const [markX, markY] = MARK.centre;
write("brand/mark.svg", svg("0 0 64 64", "mark-title",
  `<path fill="${GREEN}" d="${markPath(markX, markY, 1, 2)}"/>`));
write("icon.svg", svg("0 0 32 32", "icon-title",
  `<rect width="32" height="32" rx="7.04" fill="${ICON_BACKGROUND}"/>` +
  `<path fill="${GREEN}" d="${markPath(16 + (markX - 32) * ICON_MARK_SCALE, 16 + (markY - 32) * ICON_MARK_SCALE, ICON_MARK_SCALE, 2)}"/>`));
write("brand/pellimoor-dark.svg", wordmark(loadFont(options.font)));
