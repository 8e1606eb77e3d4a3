// @vitest-environment node
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { expect, it } from "vitest";

// The page's folders form layers: a folder never imports from one that
// imports from it. Tests and their fixtures are outside the layers.
it("imports between the page's folders run one way", () => {
  const root = join(__dirname, "..");
  const edges = new Set<string>();
  for (const folder of readdirSync(root, { withFileTypes: true })) {
    if (!folder.isDirectory() || folder.name === "test") continue;
    for (const file of readdirSync(join(root, folder.name))) {
      if (!/\.tsx?$/.test(file) || /\.test\.tsx?$/.test(file)) continue;
      const text = readFileSync(join(root, folder.name, file), "utf8");
      for (const [, target] of text.matchAll(/from "\.\.\/([A-Za-z]+)\//g)) edges.add(`${folder.name} -> ${target}`);
    }
  }
  const both = [...edges].filter((edge) => edges.has(edge.split(" -> ").reverse().join(" -> ")));
  expect(edges.size).toBeGreaterThan(0);
  expect(both).toEqual([]);
});
