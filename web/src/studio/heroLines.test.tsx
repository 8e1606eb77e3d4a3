import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { HeroDrawing, heroLines } from "./heroLines";

describe("the hero drawing", () => {
  it("is a stretched, hidden 440 × 220 drawing of 46 lines", () => {
    const { container } = render(<HeroDrawing />);
    const svg = container.querySelector("svg.wave") as SVGElement;
    expect(svg.getAttribute("viewBox")).toBe("0 0 440 220");
    expect(svg.getAttribute("preserveAspectRatio")).toBe("none");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.querySelectorAll("path")).toHaveLength(46);
  });

  it.each<[number, string, string, string]>([
    [0, "M-10 118C90 20 115 255 198 121S295 -90 355 90S430 220 480 72", "hsl(95 79% 73%)", "0.78"],
    [1, "M-10 118.6C90 24 115 250 198 120S295 -81 355 91S430 215 480 73", "hsl(96.7 79% 73%)", "0.769"],
    [3, "M-10 119.8C90 32 115 240 198 118S295 -63 355 93S430 205 480 75", "hsl(100.1 79% 73%)", "0.747"],
    [45, "M-10 145C90 200 115 30 198 76S295 315 355 135S430 -5 480 117", "hsl(171.5 79% 73%)", "0.285"],
  ])("line %i", (k, d, stroke, opacity) => {
    const { container } = render(<HeroDrawing />);
    const path = container.querySelectorAll("path")[k];
    expect(path.getAttribute("d")).toBe(d);
    expect(path.getAttribute("stroke")).toBe(stroke);
    expect(path.getAttribute("opacity")).toBe(opacity);
    expect(path.getAttribute("fill")).toBe("none");
    expect(path.getAttribute("stroke-width")).toBe("0.9");
  });

  it("draws the lines made when the script loaded, in their order", () => {
    const { container } = render(<HeroDrawing />);
    const drawn = Array.from(container.querySelectorAll("path"), (path) => path.getAttribute("d"));
    expect(drawn).toStrictEqual(heroLines.map((line) => (line.props as { d: string }).d));
  });
});
