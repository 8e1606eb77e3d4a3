import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../bridge/errorText";
import type { Job } from "../bridge/types";
import { workspaceApi } from "../bridge/workspaceApi";
import { LabelText } from "../components/LabelText";
import { QuestionField } from "../review/QuestionField";
import { recordingDateTime, reviewExportText } from "../review/reviewExport";
import {
  answerText,
  emptyAnswers,
  revisionOf,
  reviewQuestions,
  reviewStatus,
  sameRecord,
  savedAnswers,
  withRevision,
  type DraftCache,
  type QuestionKey,
  type RecordingReview,
  type ReviewAnswers,
} from "../review/reviewRecords";
import { ReviewTabs, type ReviewTab } from "../review/ReviewTabs";
import { suggestAnswers } from "../review/suggestAnswers";
import { TranscriptText } from "../review/TranscriptText";
import { formatDuration } from "../state/format";
import { openWebPage, pathWithId } from "./webLinks";

export interface ReviewScreenProps {
  job: Job;
  drafts: DraftCache;
  /** After a successful publish: the root reloads the workspace. */
  onSaved: () => void;
}

const tabQuestions: Record<Exclude<ReviewTab, "Transcript">, QuestionKey[]> = {
  Overview: ["worked", "improve", "fit", "practice"],
  "My performance": ["worked", "improve", "practice"],
  "Company fit": ["fit"],
};

const noTranscript = "This server requires web review.";

/** A command's failure is its text; an error of the page's own reads as "Error: " and its message. */
function failureText(failure: unknown): string {
  return failure instanceof Error ? String(failure) : errorText(failure);
}

/**
 * The review of one ready recording: transcript, marks and summary, the four
 * answers with suggestions from a two-sided call, draft and publish against
 * the stored versions, the conflict with a review changed elsewhere, and the
 * export. Unsaved answers live in the root's draft cache, so they outlive the
 * screen; the root makes a new screen for each recording.
 */
export function ReviewScreen({ job, drafts, onSaved }: ReviewScreenProps) {
  const [document, setDocument] = useState<RecordingReview>();
  const [error, setError] = useState("");
  const [tab, setTab] = useState<ReviewTab>("Overview");
  const [answers, setAnswers] = useState<ReviewAnswers>(emptyAnswers);
  const [saving, setSaving] = useState(false);
  const [published, setPublished] = useState(false);
  const [copied, setCopied] = useState(false);
  // The review whose transcript has been shown: it then stays laid out while
  // another tab is open, so that coming back to a long one is quick.
  const [transcriptKept, setTranscriptKept] = useState<string>();
  const [reloads, setReloads] = useState(0);
  const newestLoad = useRef(0);
  const open = useRef(true);
  // Loads read the cache as it is when they answer.
  const cache = useRef(drafts);
  cache.current = drafts;
  const id = job.id;

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    const load = ++newestLoad.current;
    const current = () => open.current && load === newestLoad.current;
    if (reloads > 0) setError("");
    workspaceApi.review<RecordingReview>(id).then(
      (loaded) => {
        if (!current()) return;
        if (typeof loaded?.transcript !== "string") {
          setError(failureText(new Error(noTranscript)));
          return;
        }
        setDocument(loaded);
        setAnswers(cache.current.get(id)?.review ?? savedAnswers(loaded));
      },
      (failure) => {
        if (current()) setError(failureText(failure));
      },
    );
  }, [id, reloads]);

  const warning = typeof job.warning === "string" ? job.warning : "";
  const suggestions = useMemo(
    () => (document ? suggestAnswers({ ...document, kind: job.kind, warning }) : null),
    [document, job.kind, warning],
  );

  if (tab === "Transcript" && transcriptKept !== id) setTranscriptKept(id);

  const { draftSaved, changed, conflict } = reviewStatus(document, answers, drafts.get(id));
  const locked = saving || conflict;

  function change(key: QuestionKey, text: string) {
    const next = { ...answers, [key]: text };
    drafts.set(id, { review: next, version: revisionOf(document?.draft) });
    setAnswers(next);
    setPublished(false);
  }

  // The entry goes only while it still holds what was saved: a save that
  // answers late must not take newer edits made on a reopened review.
  function forgetSaved(sent: ReviewAnswers) {
    const entry = drafts.get(id);
    if (entry && sameRecord(entry.review, sent)) drafts.delete(id);
  }

  function saveFailed(failure: unknown) {
    const text = errorText(failure);
    // The document is loaded again; the kept entry brings the edits back.
    if (text.includes("changed elsewhere")) setReloads((count) => count + 1);
    else setError(text);
  }

  async function saveDraft() {
    const sent = answers;
    setSaving(true);
    setError("");
    try {
      const saved = (await workspaceApi.saveDraft(id, sent, revisionOf(document?.draft))) as ReviewAnswers;
      forgetSaved(sent);
      setDocument((loaded) => loaded && { ...loaded, draft: saved });
      setAnswers(withRevision(saved, revisionOf(sent)));
    } catch (failure) {
      saveFailed(failure);
    } finally {
      setSaving(false);
    }
  }

  async function publish() {
    const sent = answers;
    setSaving(true);
    setError("");
    try {
      const saved = (await workspaceApi.save(id, sent, revisionOf(document?.draft))) as ReviewAnswers;
      forgetSaved(sent);
      setAnswers(saved);
      setDocument((loaded) => {
        if (!loaded) return loaded;
        const { draft: _removed, ...rest } = { ...loaded, review: saved };
        return rest;
      });
      setPublished(true);
      onSaved();
    } catch (failure) {
      saveFailed(failure);
    } finally {
      setSaving(false);
    }
  }

  function discard() {
    drafts.delete(id);
    if (document) setAnswers(savedAnswers(document));
    setPublished(false);
  }

  function exportReview() {
    if (!document) return;
    workspaceApi.exportReview(reviewExportText(job, answers, document)).catch((failure) => setError(errorText(failure)));
  }

  async function copyTranscript() {
    try {
      await navigator.clipboard.writeText(document?.transcript ?? "");
      setError("");
      setCopied(true);
    } catch {
      setError("Select the text and press Ctrl+C.");
    }
  }

  const marks = Array.isArray(document?.marks) ? document.marks : [];
  const summary = typeof document?.summary === "string" ? document.summary : "";

  function questions(keys: QuestionKey[]) {
    return keys.map((key) => {
      const question = reviewQuestions.find((q) => q.key === key)!;
      return (
        <QuestionField
          key={key}
          question={question}
          answer={answerText(answers, key)}
          suggestion={suggestions?.[key] ?? ""}
          disabled={locked}
          change={(text) => change(key, text)}
        />
      );
    });
  }

  const actions = (
    <div className="actions review-actions">
      <button
        type="button"
        className="btn primary"
        disabled={locked || (!changed && !document?.draft)}
        onClick={publish}
      >
        {saving ? "Saving…" : published ? "Saved" : "Save review"}
      </button>
      {changed && !draftSaved ? (
        <button type="button" className="btn" disabled={locked} onClick={saveDraft}>
          Save draft
        </button>
      ) : null}
      <small role="status">
        {draftSaved ? "Draft saved. " : changed ? "Unsaved changes. " : ""}The last answer updates your Playbook.
      </small>
    </div>
  );

  return (
    <div className="review" data-review={id}>
      <div className="row">
        <h1 tabIndex={-1} className="grow">
          <LabelText text={typeof job.label === "string" ? job.label : ""} />
        </h1>
        <div className="actions">
          {document ? (
            <button type="button" className="btn" onClick={exportReview}>
              Export…
            </button>
          ) : null}
          <button type="button" className="btn" onClick={() => openWebPage(pathWithId("/app/recordings/", id))}>
            Open on web ↗
          </button>
        </div>
      </div>
      <p className="when">
        {recordingDateTime(job.createdAt)} · {formatDuration(job.seconds)}
      </p>
      {warning ? (
        <div role="alert" className="review-warning">
          {warning}
        </div>
      ) : null}
      {error ? (
        <div role="alert" className="text-score-low">
          {error}
        </div>
      ) : null}
      {document ? (
        <>
          {conflict ? (
            <div role="alert" className="conflict">
              <span className="grow">This review changed elsewhere. Export your draft before discarding it.</span>
              <button type="button" className="btn" onClick={discard}>
                Discard local edits and reload saved answers
              </button>
            </div>
          ) : null}
          <ReviewTabs selected={tab} select={setTab} />
          {tab === "Transcript" ? null : (
            <>
              {tab === "Overview" && summary !== "" ? (
                <details open className="summary">
                  <summary className="green">Suggestions from transcript excerpts</summary>
                  <div className="speech">{summary}</div>
                </details>
              ) : null}
              {questions(tabQuestions[tab])}
              {actions}
            </>
          )}
          {transcriptKept === id ? (
            // Not `hidden`: WebKit would then drop its layout.
            <div
              className={tab === "Transcript" ? "transcript" : "transcript kept"}
              aria-hidden={tab === "Transcript" ? undefined : true}
            >
              <button type="button" className="btn" onClick={copyTranscript}>
                {copied ? "Copied" : "Copy transcript"}
              </button>
              {marks.length > 0 ? (
                <p className="marks">Marked moments · {marks.map((mark) => formatDuration(mark)).join(" · ")}</p>
              ) : null}
              <TranscriptText text={document.transcript} />
            </div>
          ) : null}
        </>
      ) : error ? (
        <button
          type="button"
          className="btn retry"
          onClick={() => {
            setError("");
            setReloads((count) => count + 1);
          }}
        >
          Retry
        </button>
      ) : (
        <p className="loading">Loading transcript…</p>
      )}
    </div>
  );
}
