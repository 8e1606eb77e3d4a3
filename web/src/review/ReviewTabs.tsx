export const reviewTabs = ["Overview", "Transcript", "My performance", "Company fit"] as const;

export type ReviewTab = (typeof reviewTabs)[number];

/** The review's tab bar; the selected tab is marked active and pressed. */
export function ReviewTabs({ selected, select }: { selected: ReviewTab; select: (tab: ReviewTab) => void }) {
  return (
    <div className="tabs">
      {reviewTabs.map((tab) => (
        <button
          key={tab}
          type="button"
          className={tab === selected ? "active" : undefined}
          aria-pressed={tab === selected}
          onClick={() => select(tab)}
        >
          {tab}
        </button>
      ))}
    </div>
  );
}
