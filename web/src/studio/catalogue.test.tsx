import { act, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import type { Workspace } from "../bridge/types";
import { renderStudio, warmStudio, warmUpMs, workspace } from "../test/studioFixture";

const flush = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

function rowTexts(selector: string): string[] {
  return Array.from(document.querySelectorAll(selector), (row) => row.textContent ?? "");
}

beforeAll(warmStudio, warmUpMs);

describe("the Companies page", () => {
  it.each<[string, Workspace | undefined, string[], boolean]>([
    ["nothing loaded", undefined, [], false],
    ["no directory", workspace(), [], false],
    ["an empty directory", workspace({ directory: [] }), [], true],
    [
      "two companies, in order",
      workspace({ directory: [{ id: "2", name: "Initech" }, { id: "1", name: "Acme" }] }),
      ["Initech", "Acme"],
      false,
    ],
    ["a directory that is not a list", workspace({ directory: "Acme" as never }), [], false],
  ])("%s", async (_, data, rows, empty) => {
    await renderStudio({ page: "Companies", data });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Companies");
    expect(screen.getByRole("button", { name: "Add company" }).className).toBe("btn");
    expect(rowTexts(".list > .item")).toStrictEqual(rows);
    const text = screen.queryByText("Add your first company to organize interviews by role.");
    expect(text !== null).toBe(empty);
    expect(screen.getByRole("button", { name: "Manage companies ↗" }).classList.contains("link")).toBe(true);
    await flush();
  });

  it("draws each company with the building and arrow icons", async () => {
    await renderStudio({ page: "Companies", data: workspace({ directory: [{ id: "1", name: "Acme" }] }) });
    const { iconPaths } = await import("../components/iconPaths");
    const paths = Array.from(document.querySelectorAll(".list > .item path"), (p) => p.getAttribute("d"));
    expect(paths).toStrictEqual([iconPaths.building, iconPaths.arrow]);
    await flush();
  });
});

describe("the Playbook page", () => {
  it.each<[string, Workspace | undefined, string[], boolean]>([
    ["nothing loaded", undefined, [], false],
    ["no practice", workspace(), [], false],
    ["empty practice", workspace({ practice: [] }), [], true],
    [
      "repeated goals, once each in the order of first occurrence",
      workspace({ practice: ["Give a number", "Lead with the result", "Give a number"] }),
      ["Give a number", "Lead with the result"],
      false,
    ],
  ])("%s", async (_, data, goals, empty) => {
    await renderStudio({ page: "Playbook", data });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Playbook");
    const group = document.querySelector(".content .group") as HTMLElement;
    expect(rowTexts(".group > .setting")).toStrictEqual(goals);
    const text = screen.queryByText("Save a practice goal from a review to see it here.");
    expect(text !== null).toBe(empty);
    if (text) expect(group.contains(text)).toBe(true);
    if (!empty && goals.length === 0) expect(group.childElementCount).toBe(0);
    expect(screen.getByRole("button", { name: "View progress ↗" }).className).toBe("btn");
    await flush();
  });

  it("leads every goal with the flag icon", async () => {
    await renderStudio({ page: "Playbook", data: workspace({ practice: ["Give a number"] }) });
    const { iconPaths } = await import("../components/iconPaths");
    const row = document.querySelector(".group > .setting") as HTMLElement;
    expect(row.firstElementChild?.querySelector("path")?.getAttribute("d")).toBe(iconPaths.flag);
    await flush();
  });
});
