import { Button } from "../components/Button";

export interface SaidNoScreenProps {
  onNote: () => void;
  onHome: () => void;
}

/** The other side refused: nothing was recorded; a voice note about the call is offered. */
export function SaidNoScreen({ onNote, onHome }: SaidNoScreenProps) {
  return (
    <>
      <div className="flex flex-1 items-center justify-center">
        <h1 tabIndex={-1} className="text-24 font-semibold tracking-tight text-pm-ink">Not recorded</h1>
      </div>
      <Button onClick={onNote}>Voice note</Button>
      <Button kind="ghost" onClick={onHome}>
        Home
      </Button>
    </>
  );
}
