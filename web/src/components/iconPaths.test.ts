import { describe, expect, it } from "vitest";
import { iconPaths } from "./iconPaths";

const ARITY: Record<string, number> = { m: 2, l: 2, h: 1, v: 1, c: 6, s: 4, q: 4, t: 2, a: 7, z: 0 };

/** The end points of every segment of SVG path data; throws on anything that is not path data. */
function segmentEnds(data: string): Array<[number, number]> {
  const tokens = data.match(/[a-zA-Z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:e[-+]?\d+)?|\S/g) ?? [];
  const ends: Array<[number, number]> = [];
  let [x, y, startX, startY] = [0, 0, 0, 0];
  let i = 0;
  if (!/^[Mm]$/.test(tokens[0] ?? "")) throw new Error("path data must begin with a move");
  while (i < tokens.length) {
    const command = tokens[i++];
    const arity = ARITY[command.toLowerCase()];
    if (arity === undefined) throw new Error(`not a path command: ${command}`);
    const args: number[] = [];
    while (i < tokens.length && !/^[a-zA-Z]$/.test(tokens[i])) {
      const value = Number(tokens[i++]);
      if (Number.isNaN(value)) throw new Error(`not a number: ${tokens[i - 1]}`);
      args.push(value);
    }
    if (arity === 0 ? args.length > 0 : args.length === 0 || args.length % arity !== 0)
      throw new Error(`${command} takes ${arity} numbers at a time, got ${args.length}`);
    const relative = command === command.toLowerCase();
    if (arity === 0) [x, y] = [startX, startY];
    for (let k = 0; k < args.length; k += arity) {
      const group = args.slice(k, k + arity);
      const kind = command.toLowerCase();
      if (kind === "a" && !([0, 1].includes(group[3]) && [0, 1].includes(group[4])))
        throw new Error("arc flags are 0 or 1");
      if (kind === "h") x = (relative ? x : 0) + group[0];
      else if (kind === "v") y = (relative ? y : 0) + group[0];
      else [x, y] = [(relative ? x : 0) + group[arity - 2], (relative ? y : 0) + group[arity - 1]];
      if (kind === "m" && k === 0) [startX, startY] = [x, y];
      ends.push([x, y]);
    }
  }
  return ends;
}

describe("icon table", () => {
  it("holds exactly the icons the page draws", () => {
    expect(Object.keys(iconPaths).sort()).toEqual(
      [
        "arrow", "back", "building", "calendar", "circle", "clock", "down", "flag", "gear",
        "mic", "panel", "person", "plus", "right", "stop", "trend", "upload", "wave",
      ],
    );
  });

  it.each(Object.entries(iconPaths))("draws %s as one path inside the 24-unit box", (_, data) => {
    const ends = segmentEnds(data);
    expect(ends.length).toBeGreaterThan(0);
    for (const [x, y] of ends) {
      expect(x).toBeGreaterThanOrEqual(0);
      expect(x).toBeLessThanOrEqual(24);
      expect(y).toBeGreaterThanOrEqual(0);
      expect(y).toBeLessThanOrEqual(24);
    }
  });

  it.each([
    ["", "empty"],
    ["12 5v14", "no command"],
    ["M12 5v14x", "an unknown command"],
    ["M12 5l3", "a line missing a number"],
    ["M3 3a9 9 0 2 1 6 6", "an arc flag of 2"],
  ])("refuses %j (%s)", (data) => {
    expect(() => segmentEnds(data)).toThrow();
  });
});
