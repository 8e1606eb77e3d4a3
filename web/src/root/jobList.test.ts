import { describe, expect, it } from "vitest";
import type { Job } from "../bridge/types";
import { mergeJobs, retryCandidate } from "./jobList";

function entry(id: string, createdAt: number, extra: Partial<Job> = {}): Job {
  return { id, label: id, kind: "call", createdAt, state: "ready", seconds: 1, ...extra };
}

const ids = (list: Job[]) => list.map((job) => job.id);

describe("mergeJobs", () => {
  it.each<[string, Job[], Job[], string[]]>([
    ["newest first across both lists", [entry("p1", 10)], [entry("w1", 30), entry("w2", 20)], ["w1", "w2", "p1"]],
    ["equal times keep pending first", [entry("p1", 10), entry("p2", 10)], [entry("w1", 10)], ["p1", "p2", "w1"]],
    ["equal times in the web service's order", [], [entry("w1", 5), entry("w2", 5), entry("w3", 5)], ["w1", "w2", "w3"]],
    ["a pending recording also listed by the web service shows once", [entry("a", 10)], [entry("a", 10), entry("b", 5)], ["a", "b"]],
    ["nothing", [], [], []],
  ])("%s", (_case, pending, listed, expected) => {
    expect(ids(mergeJobs(pending, listed, []))).toEqual(expected);
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["a text", "recording"],
    ["a number", 7],
    ["a list", [entry("x", 99)]],
    ["a boolean", true],
  ])("passes over an entry that is %s, in either list", (_case, bad) => {
    const pending = [bad, entry("p1", 10)] as Job[];
    const listed = [entry("w1", 30), bad, entry("w2", 20)] as Job[];
    expect(ids(mergeJobs(pending, listed, []))).toEqual(["w1", "w2", "p1"]);
  });

  it("takes the pending record of a recording listed twice", () => {
    const merged = mergeJobs([entry("a", 10, { state: "processFailed" })], [entry("a", 10, { state: "ready" })], []);
    expect(merged).toEqual([entry("a", 10, { state: "processFailed" })]);
  });

  it("keeps each recording's processing error and nothing else of the previous list", () => {
    const previous = [
      entry("a", 10, { state: "transcribing", error: "Upload failed", label: "old" }),
      entry("gone", 9, { error: "lost" }),
    ];
    const merged = mergeJobs([entry("a", 10, { state: "processFailed" })], [entry("b", 5, { error: "from the service" })], previous);
    expect(merged).toEqual([
      entry("a", 10, { state: "processFailed", error: "Upload failed" }),
      entry("b", 5),
    ]);
  });
});

describe("retryCandidate", () => {
  const now = 1_000_000;
  const owed = (id: string) => entry(id, 0, { syncQueued: true, state: "processFailed" });
  it.each<[string, Job[], [string, number][], string | undefined]>([
    ["never processed by this page", [owed("a")], [], "a"],
    ["the first owed one in pending order", [entry("x", 0, { syncQueued: false }), owed("a"), owed("b")], [], "a"],
    ["not owed", [entry("x", 0, { syncQueued: false }), entry("y", 0)], [], undefined],
    ["started exactly a minute ago", [owed("a")], [["a", now - 60_000]], undefined],
    ["started just over a minute ago", [owed("a")], [["a", now - 60_001]], "a"],
    ["the first one started recently, the next one not", [owed("a"), owed("b")], [["a", now - 1_000]], "b"],
    ["entries that are no records before it", [null, "a", 5, [owed("x")], owed("b")] as Job[], [], "b"],
    ["only entries that are no records", [null, "a"] as unknown as Job[], [], undefined],
  ])("%s", (_case, pending, started, expected) => {
    expect(retryCandidate(pending, new Map(started), now)?.id).toBe(expected);
  });
});
