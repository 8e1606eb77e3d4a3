import "../test/utcZone";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it } from "vitest";
import type { DraftCache, RecordingReview, ReviewAnswers } from "../review/reviewRecords";
import {
  answers,
  held,
  readyJob,
  renderReview,
  reviewDocument,
  reviewId,
  sorted,
  warmReview,
  type ReviewService,
} from "../test/reviewFixture";

beforeAll(warmReview, 120_000);

const questions = ["What went well?", "What could improve?", "What did I learn about the team?", "What will I try next time?"];
const conflictText = "This review changed elsewhere. Export your draft before discarding it.";
const discardName = "Discard local edits and reload saved answers";
const playbook = "The last answer updates your Playbook.";

const field = (question: string) => screen.getByRole("textbox", { name: question }) as HTMLTextAreaElement;
const fieldValues = () => questions.map((question) => field(question).value);
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const status = () => screen.getByRole("status").textContent;
const isDisabled = (element: HTMLElement) => (element as HTMLButtonElement).disabled;
/** What a block shows: its text, with a line break for each line-break element. */
const shownText = (block: Element) =>
  [...block.childNodes].map((node) => (node.nodeName === "BR" ? "\n" : node.textContent)).join("");
const alerts = () => screen.queryAllByRole("alert").map((alert) => alert.textContent);

async function loaded() {
  await screen.findByRole("button", { name: "Export…" });
}

/**
 * A service that keeps versions as the web service does: a draft saves
 * against the stored draft's revision, a publish against the stored draft's
 * revision or, without a draft, against the published one. It answers the
 * saved records with sorted keys, as the core hands them over.
 */
function versionedService(start: RecordingReview): ReviewService & { current: RecordingReview } {
  const refused = "Review changed elsewhere. Reopen it before editing.";
  const service = {
    current: start,
    document: () => service.current,
    save(update: unknown) {
      const draftRevision = service.current.draft?.revision ?? 0;
      const publishedRevision = service.current.review?.revision ?? 0;
      const { draft, publish, version } = update as { draft?: ReviewAnswers; publish?: ReviewAnswers; version?: number };
      if (draft) {
        if (version !== draftRevision) throw refused;
        const saved = sorted({ ...draft, revision: draftRevision + 1 });
        service.current = { ...service.current, draft: saved };
        return saved;
      }
      const answers = publish ?? (update as ReviewAnswers);
      const current = publish ? version === draftRevision : draftRevision === 0 && answers.revision === publishedRevision;
      if (!current) throw refused;
      const saved = sorted({ ...answers, revision: publishedRevision + 1 });
      service.current = { ...service.current, draft: null, review: saved };
      return saved;
    },
  };
  return service;
}

describe("opening a review", () => {
  it("a new review: empty answers at revision 0, nothing to save and no status before the Playbook line", async () => {
    const { drafts } = await renderReview({ document: reviewDocument() });
    await loaded();
    expect(fieldValues()).toStrictEqual(["", "", "", ""]);
    expect(isDisabled(button("Save review"))).toBe(true);
    expect(screen.queryByRole("button", { name: "Save draft" })).toBeNull();
    expect(status()).toBe(playbook);
    expect(alerts()).toStrictEqual([]);
    expect(drafts.size).toBe(0);
  });

  it.each<[string, Partial<RecordingReview>, string[], string, boolean]>([
    [
      "a stored draft over a published review",
      { draft: answers({ worked: "Draft worked", revision: 3 }), review: answers({ worked: "Old", fit: "Team", revision: 2 }) },
      ["Draft worked", "", "", ""],
      "Draft saved. ",
      true,
    ],
    [
      "a published review only",
      { review: answers({ worked: "Shipped", practice: "Breathe", revision: 2 }) },
      ["Shipped", "", "", "Breathe"],
      "",
      false,
    ],
  ])("%s", async (_, stored, values, statusLead, saveEnabled) => {
    await renderReview({ document: reviewDocument(stored) });
    await loaded();
    expect(fieldValues()).toStrictEqual(values);
    expect(status()).toBe(statusLead + playbook);
    expect(screen.queryByRole("button", { name: "Save draft" })).toBeNull();
    expect(button("Save review").hasAttribute("disabled")).toBe(!saveEnabled);
  });

  it("shows the recording's label, its date and time with seconds, its length and warning", async () => {
    const job = readyJob({ warning: "Recording interrupted. Check both sides before reviewing." });
    await renderReview({ document: reviewDocument() }, { job });
    await loaded();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Acme · Onsite");
    const when = new Date(job.createdAt).toLocaleString();
    expect(when).toMatch(/\d.*\d{1,2}:05:09/);
    expect(screen.getByText(`${when} · 12:34`)).toBeTruthy();
    expect(alerts()).toStrictEqual(["Recording interrupted. Check both sides before reviewing."]);
  });

  it.each<[string, unknown, string]>([
    ["a failed load", { fail: "Recording not found." }, "Recording not found."],
    ["a document without a text transcript", { ...reviewDocument(), transcript: null }, "Error: This server requires web review."],
  ])("%s: the error line and Retry, which loads again", async (_, first, text) => {
    let loadCount = 0;
    const { loads } = await renderReview({
      document: () => {
        loadCount += 1;
        if (loadCount > 1) return reviewDocument();
        if (typeof first === "object" && first && "fail" in first) throw (first as { fail: unknown }).fail;
        return first;
      },
    });
    await screen.findByRole("button", { name: "Retry" });
    expect(alerts()).toStrictEqual([text]);
    expect(screen.getByRole("button", { name: "Open on web ↗" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Export…" })).toBeNull();
    expect(screen.queryByRole("textbox")).toBeNull();
    fireEvent.click(button("Retry"));
    await loaded();
    expect(alerts()).toStrictEqual([]);
    expect(loads()).toHaveLength(2);
  });

  it("shows Loading transcript… until the document arrives", async () => {
    const answer = held<RecordingReview>();
    await renderReview({ document: () => answer.promise });
    expect(screen.getByText("Loading transcript…")).toBeTruthy();
    await act(async () => answer.answer(reviewDocument()));
    await loaded();
    expect(screen.queryByText("Loading transcript…")).toBeNull();
  });
});

describe("tabs, transcript and summary", () => {
  it.each<[string, string[], boolean]>([
    ["Overview", questions, true],
    ["My performance", [questions[0], questions[1], questions[3]], false],
    ["Company fit", [questions[2]], false],
    ["Transcript", [], false],
  ])("%s shows its questions", async (tab, shown, summary) => {
    await renderReview({ document: reviewDocument() });
    await loaded();
    fireEvent.click(button(tab));
    const tabs = Array.from(document.querySelectorAll(".tabs button"));
    expect(tabs.map((t) => [t.textContent, t.className, t.getAttribute("aria-pressed")])).toStrictEqual(
      ["Overview", "Transcript", "My performance", "Company fit"].map((name) =>
        name === tab ? [name, "active", "true"] : [name, "", "false"],
      ),
    );
    expect(screen.queryAllByRole("textbox").map((box) => box.id && document.querySelector(`label[for="${box.id}"]`)?.textContent)).toStrictEqual(shown);
    const section = screen.queryByText("Suggestions from transcript excerpts");
    expect(section !== null).toBe(summary);
    if (summary) {
      expect(section!.className).toBe("green");
      expect(section!.closest("details")!.open).toBe(true);
      expect(section!.closest("details")!.querySelector(".speech")!.textContent).toBe("They asked about testing.");
    }
  });

  it.each<[string, Partial<RecordingReview>, string | null]>([
    ["marks", { marks: [5, 70, 3725] }, "Marked moments · 00:05 · 01:10 · 1:02:05"],
    ["an empty marks list", { marks: [] }, null],
  ])("the transcript tab with %s", async (_, fields, line) => {
    await renderReview({ document: reviewDocument(fields) });
    await loaded();
    fireEvent.click(button("Transcript"));
    expect(screen.queryByText(/^Marked moments · /)?.textContent ?? null).toBe(line);
    expect(shownText(document.querySelector(".speech")!)).toBe("[0s] Call: Welcome.\n[4s] Me: Thanks.");
  });

  // Folding spaces makes a long transcript far quicker to lay out, and is
  // chosen only where it cannot change what is shown.
  it.each<[string, string, boolean]>([
    ["single spaces", "[0s] Call: Welcome.\n\n[4s] Me: Thanks.", true],
    ["a closing line break", "[0s] Call: Welcome.\n[4s] Me: Thanks.\n", true],
    ["two spaces in a row", "[0s] Call: Welcome.  Thanks.", false],
    ["a space opening a line", "[0s] Call: Welcome.\n  indented", false],
    ["a space closing a line", "[0s] Call: Welcome. \n[4s] Me: Thanks.", false],
    ["a tab", "[0s] Call:\tWelcome.", false],
    ["a carriage return", "[0s] Call: Welcome.\r\n[4s] Me: Thanks.", false],
  ])("a transcript with %s is shown folded only where that shows the same", async (_, transcript, folded) => {
    await renderReview({ document: reviewDocument({ transcript }) });
    await loaded();
    fireEvent.click(button("Transcript"));
    const block = document.querySelector(".speech")!;
    expect(shownText(block)).toBe(transcript);
    expect(block.classList.contains("folded")).toBe(folded);
    // Folded, its lines are parted by line-break elements: WebKit copies a
    // line break that only the style keeps as a space.
    expect(block.querySelectorAll("br").length).toBe(folded ? transcript.split("\n").length - 1 : 0);
    expect([...block.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent!.includes("\n"))).toBe(
      !folded && transcript.includes("\n"),
    );
  });

  // Laying a long transcript out takes a while: shown once, it stays laid
  // out, hidden from sight, keyboard and screen readers, while another tab
  // is open, and the same text comes back.
  it("the transcript shown once is kept hidden behind the other tabs", async () => {
    await renderReview({ document: reviewDocument({ marks: [5] }) });
    await loaded();
    expect(document.querySelector(".transcript")).toBeNull();
    fireEvent.click(button("Transcript"));
    const kept = document.querySelector(".transcript") as HTMLElement;
    const text = kept.querySelector(".speech");
    const hidden = () => [kept.className, kept.getAttribute("aria-hidden")];
    expect(hidden()).toStrictEqual(["transcript", null]);
    for (const tab of ["Overview", "My performance", "Company fit"]) {
      fireEvent.click(button(tab));
      expect(kept.isConnected).toBe(true);
      expect(hidden()).toStrictEqual(["transcript kept", "true"]);
      expect(screen.queryByRole("button", { name: "Copy transcript" })).toBeNull();
      expect(screen.queryAllByRole("textbox")).not.toStrictEqual([]);
    }
    fireEvent.click(button("Transcript"));
    expect(hidden()).toStrictEqual(["transcript", null]);
    expect(kept.querySelector(".speech")).toBe(text);
    expect(screen.queryAllByRole("textbox")).toStrictEqual([]);
    expect(button("Copy transcript")).toBeTruthy();
  });

  it("no summary: no summary section", async () => {
    const { summary: _, ...withoutSummary } = reviewDocument();
    await renderReview({ document: withoutSummary as RecordingReview });
    await loaded();
    expect(screen.queryByText("Suggestions from transcript excerpts")).toBeNull();
  });

  it.each<[string, boolean, string]>([
    ["written", true, "Copied"],
    ["refused", false, "Copy transcript"],
  ])("copying the transcript, %s", async (_, allowed, label) => {
    const user = userEvent.setup();
    await renderReview({ document: reviewDocument() });
    await loaded();
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => (allowed ? void written.push(text) : Promise.reject(new Error("denied"))) },
    });
    await user.click(button("Transcript"));
    await user.click(button("Copy transcript"));
    await screen.findByRole("button", { name: label });
    expect(written).toStrictEqual(allowed ? ["[0s] Call: Welcome.\n[4s] Me: Thanks."] : []);
    expect(alerts()).toStrictEqual(allowed ? [] : ["Select the text and press Ctrl+C."]);
  });
});

describe("editing, drafts and publishing", () => {
  it("typing keeps the edit in the cache; the draft save sends version 0, then the status reads Draft saved.", async () => {
    const user = userEvent.setup();
    const service = versionedService(reviewDocument());
    const { drafts, updates } = await renderReview(service);
    await loaded();
    await user.type(field("What went well?"), "Clear story");
    expect(status()).toBe("Unsaved changes. " + playbook);
    expect(drafts.get(reviewId)).toStrictEqual({ review: { ...answers(), worked: "Clear story" }, version: 0 });
    await user.click(button("Save draft"));
    await waitFor(() => expect(status()).toBe("Draft saved. " + playbook));
    expect(updates()).toStrictEqual([
      { id: reviewId, review: { draft: { worked: "Clear story", improve: "", fit: "", practice: "", revision: 0 }, version: 0 } },
    ]);
    expect(drafts.has(reviewId)).toBe(false);
    expect(screen.queryByRole("button", { name: "Save draft" })).toBeNull();
    expect(isDisabled(button("Save review"))).toBe(false);
  });

  it.each<[string, Partial<RecordingReview>, (sent: ReviewAnswers) => unknown]>([
    [
      "a stored draft: publish with the draft's revision",
      { draft: answers({ worked: "Draft", revision: 4 }), review: answers({ revision: 1 }) },
      (sent) => ({ publish: sent, version: 4 }),
    ],
    ["nothing stored: the answers themselves at revision 0", {}, (sent) => sent],
    [
      "a published review and no draft: the answers at the published revision",
      { review: answers({ worked: "Before", revision: 2 }) },
      (sent) => sent,
    ],
  ])("%s", async (_, stored, body) => {
    const user = userEvent.setup();
    const service = versionedService(reviewDocument(stored));
    const { drafts, updates, onSaved } = await renderReview(service);
    await loaded();
    await user.type(field("What will I try next time?"), "Pause");
    const sent = { ...(stored.draft ? { ...stored.draft, revision: stored.review?.revision ?? 0 } : (stored.review ?? answers())), practice: "Pause" };
    expect(sent.revision).toBe(stored.review?.revision ?? 0);
    await user.click(button("Save review"));
    await screen.findByRole("button", { name: "Saved" });
    expect(updates()).toStrictEqual([{ id: reviewId, review: body(sent) }]);
    expect(onSaved).toHaveBeenCalledTimes(1);
    expect(drafts.size).toBe(0);
    expect(isDisabled(button("Saved"))).toBe(true);
    expect(status()).toBe(playbook);
    // The next edit takes the published mark away.
    await user.type(field("What went well?"), "x");
    expect(isDisabled(button("Save review"))).toBe(false);
  });

  it("using a suggestion fills the answer and the cache; typing hides the others' offers only for their own fields", async () => {
    const user = userEvent.setup();
    const transcript = "[1s] Call: On our team we use code review.\n[4s] Me: We cut latency by 40% there.";
    const { drafts } = await renderReview({ document: reviewDocument({ transcript }) });
    await loaded();
    const offers = () => screen.queryAllByRole("button", { name: /^Use suggestion · / }).map((b) => b.textContent);
    expect(offers()).toStrictEqual([
      "Use suggestion · I gave a concrete number. [4s] Me: “We cut latency by 40% there.”",
      "Use suggestion · [1s] Call: “On our team we use code review.”",
      "Use suggestion · Explain the baseline and how I measured the result.",
    ]);
    await user.click(button(/^Use suggestion · \[1s\]/));
    expect(field(questions[2]).value).toBe("[1s] Call: “On our team we use code review.”");
    expect(drafts.get(reviewId)?.review.fit).toBe("[1s] Call: “On our team we use code review.”");
    await user.type(field(questions[3]), "x");
    expect(offers()).toHaveLength(1);
    await user.clear(field(questions[3]));
    expect(offers()).toHaveLength(2);
  });

  it("a recording with a warning offers no suggestion", async () => {
    const transcript = "[1s] Call: On our team we use code review.\n[4s] Me: We cut latency by 40% there.";
    await renderReview({ document: reviewDocument({ transcript }) }, { job: readyJob({ warning: "Single audio track." }) });
    await loaded();
    expect(screen.queryAllByRole("button", { name: /^Use suggestion · / })).toHaveLength(0);
  });

  it.each<[string, number, string, number]>([
    ["typing stops at the limit", 400, "y", 400],
    ["pasted text is cut to fit", 390, "z".repeat(30), 400],
  ])("%s", async (_, start, input, length) => {
    const user = userEvent.setup();
    await renderReview({ document: reviewDocument({ review: answers({ practice: "p".repeat(start), revision: 1 }) }) });
    await loaded();
    const practice = field(questions[3]);
    practice.focus();
    practice.setSelectionRange(start, start);
    if (input.length === 1) await user.keyboard(input);
    else await user.paste(input);
    expect(practice.value.length).toBe(length);
  });

  it("an answer loaded beyond the limit is shown whole", async () => {
    await renderReview({ document: reviewDocument({ review: answers({ practice: "p".repeat(450), revision: 1 }) }) });
    await loaded();
    expect(field(questions[3]).value).toHaveLength(450);
  });

  it("another failure is shown and keeps the edits, the cache and the document", async () => {
    const user = userEvent.setup();
    const { drafts, updates } = await renderReview({ document: reviewDocument(), save: () => Promise.reject("Sign in again.") });
    await loaded();
    await user.type(field(questions[0]), "Kept");
    await user.click(button("Save review"));
    await screen.findByText("Sign in again.");
    expect(screen.getByText("Sign in again.").className).toBe("text-score-low");
    expect(field(questions[0]).value).toBe("Kept");
    expect(drafts.get(reviewId)?.review.worked).toBe("Kept");
    expect(isDisabled(button("Save review"))).toBe(false);
    expect(updates()).toHaveLength(1);
  });
});

describe("edits that outlive the screen", () => {
  it("survive closing and reopening the review, and go when the cache is emptied", async () => {
    const user = userEvent.setup();
    const { reopen } = await renderReview({ document: reviewDocument({ review: answers({ worked: "Saved", revision: 1 }) }) });
    await loaded();
    await user.clear(field(questions[0]));
    await user.type(field(questions[0]), "Edited");
    const again = reopen();
    await loaded();
    expect(field(questions[0]).value).toBe("Edited");
    expect(status()).toBe("Unsaved changes. " + playbook);
    again.unmount();
  });

  it("a save refused as changed elsewhere shows no error, loads again and keeps the edits in a conflict", async () => {
    const user = userEvent.setup();
    const service = versionedService(reviewDocument({ review: answers({ worked: "Mine", revision: 1 }) }));
    const { loads, drafts } = await renderReview(service);
    await loaded();
    await user.clear(field(questions[0]));
    await user.type(field(questions[0]), "My edit");
    // Another device publishes meanwhile.
    service.current = { ...service.current, review: answers({ worked: "Theirs", revision: 2 }) };
    await user.click(button("Save review"));
    await screen.findByText(conflictText);
    expect(loads()).toHaveLength(2);
    expect(alerts()).toStrictEqual([conflictText + discardName]);
    expect(field(questions[0]).value).toBe("My edit");
    expect(isDisabled(field(questions[0]))).toBe(true);
    expect(isDisabled(button("Save review"))).toBe(true);
    expect(isDisabled(button("Save draft"))).toBe(true);
    expect(drafts.get(reviewId)?.review.worked).toBe("My edit");
  });

  it.each<[string, Partial<RecordingReview>, string]>([
    ["another device published", { review: answers({ worked: "Theirs", revision: 3 }) }, "Theirs"],
    [
      "another device saved a draft",
      { draft: answers({ worked: "Their draft", revision: 2 }), review: answers({ worked: "Published", revision: 1 }) },
      "Their draft",
    ],
  ])("%s: the conflict exports the edits and discarding shows the saved answers", async (_, stored, saved) => {
    const user = userEvent.setup();
    const drafts: DraftCache = new Map([
      [reviewId, { review: { ...answers({ worked: "Offline edit", revision: 1 }) }, version: 1 }],
    ]);
    const { fake, updates } = await renderReview({ document: reviewDocument(stored) }, { drafts });
    await loaded();
    expect(screen.getByText(conflictText)).toBeTruthy();
    expect(fieldValues()[0]).toBe("Offline edit");
    expect(screen.queryAllByRole("textbox").every((box) => (box as HTMLTextAreaElement).disabled)).toBe(true);

    await user.click(button("Export…"));
    const exported = (fake.argsOf("export_review")[0] as { text: string }).text;
    expect(exported.split("\n\n").slice(2, 3)).toStrictEqual(["What went well?\nOffline edit"]);

    const commands = fake.commands().length;
    await user.click(button(discardName));
    expect(screen.queryByText(conflictText)).toBeNull();
    expect(fieldValues()[0]).toBe(saved);
    expect(drafts.has(reviewId)).toBe(false);
    expect(fake.commands().length).toBe(commands);
    expect(updates()).toHaveLength(0);
    expect(isDisabled(field(questions[0]))).toBe(false);
  });

  it.each<[string, "Save draft" | "Save review", boolean]>([
    ["a draft save that answers after new edits keeps them", "Save draft", true],
    ["a publish that answers after new edits keeps them", "Save review", true],
    ["a draft save that answers after the review was closed takes the entry", "Save draft", false],
    ["a publish that answers after the review was closed takes the entry and still refreshes", "Save review", false],
  ])("%s", async (_, action, editAgain) => {
    const user = userEvent.setup();
    const answer = held<ReviewAnswers>();
    const { drafts, reopen, onSaved } = await renderReview({ document: reviewDocument(), save: () => answer.promise });
    await loaded();
    await user.type(field(questions[0]), "First");
    await user.click(button(action));
    expect(isDisabled(button("Saving…"))).toBe(true);

    const again = reopen();
    await loaded();
    expect(field(questions[0]).value).toBe("First");
    if (editAgain) await user.type(field(questions[0]), " and more");
    await act(async () => answer.answer(answers({ worked: "First", revision: 1 })));

    expect(drafts.get(reviewId)?.review.worked).toBe(editAgain ? "First and more" : undefined);
    expect(onSaved).toHaveBeenCalledTimes(action === "Save review" ? 1 : 0);
    again.unmount();
  });
});

describe("export and the web page", () => {
  it.each<[string, Partial<RecordingReview>, string]>([
    ["with a summary", {}, "They asked about testing."],
    ["without a summary", { summary: undefined }, ""],
  ])("exports %s: label, date, the answers with edits, summary and transcript", async (_, fields, summary) => {
    const user = userEvent.setup();
    const document = reviewDocument({ ...fields, review: answers({ worked: "Good", fit: "Calm", revision: 1 }) });
    const { fake } = await renderReview({ document });
    await loaded();
    await user.type(field(questions[1]), "Slower");
    await user.click(button("Export…"));
    const when = new Date(readyJob().createdAt).toLocaleString();
    expect(fake.argsOf("export_review")).toStrictEqual([
      {
        text: [
          "Acme · Onsite",
          when,
          "What went well?\nGood",
          "What could improve?\nSlower",
          "What did I learn about the team?\nCalm",
          "What will I try next time?\n",
          summary,
          "Transcript",
          "[0s] Call: Welcome.\n[4s] Me: Thanks.",
        ].join("\n\n"),
      },
    ]);
    expect(alerts()).toStrictEqual([]);
  });

  it("a failed export shows its text", async () => {
    const user = userEvent.setup();
    await renderReview({ document: reviewDocument() }, { answers: { export_review: { fail: "Disk full" } } });
    await loaded();
    await user.click(button("Export…"));
    await screen.findByText("Disk full");
  });

  it("opens the recording's page on the web", async () => {
    const user = userEvent.setup();
    const { fake } = await renderReview({ document: reviewDocument() });
    await user.click(button("Open on web ↗"));
    await waitFor(() =>
      expect(fake.argsOf("opener|open_url")).toStrictEqual([{ url: `https://app.example.com/app/recordings/${reviewId}` }]),
    );
  });
});
