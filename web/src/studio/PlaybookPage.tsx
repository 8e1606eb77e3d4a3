import type { Workspace } from "../bridge/types";
import { Icon } from "../components/Icon";
import { distinctTexts } from "./texts";
import { openWebPage } from "./webLinks";

/** The practice goals saved from reviews, each once. */
export function PlaybookPage({ data }: { data?: Workspace }) {
  const practice = data?.practice;
  const goals = distinctTexts(practice);
  return (
    <>
      <h1 tabIndex={-1}>Playbook</h1>
      <div className="group">
        {goals.map((goal) => (
          <div key={goal} className="setting">
            <Icon name="flag" />
            <span className="grow">{goal}</span>
          </div>
        ))}
        {Array.isArray(practice) && practice.length === 0 ? (
          <p className="py-3">Save a practice goal from a review to see it here.</p>
        ) : null}
      </div>
      <button type="button" className="btn" onClick={() => openWebPage("/app/playbook")}>
        View progress ↗
      </button>
    </>
  );
}
