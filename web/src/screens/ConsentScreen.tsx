import { useState } from "react";
import type { CallTarget } from "../bridge/types";
import { Button } from "../components/Button";
import { Heading } from "../components/Heading";
import { Spacer } from "../components/Spacer";
import { callLabel, consentText } from "../studio/call";

export interface ConsentScreenProps {
  call: CallTarget;
  /** The call recording is being started: the choices wait for it. */
  starting: boolean;
  onAgreed: () => void;
  onBack: () => void;
  onSaidNo: () => void;
}

async function copyToClipboard(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/** Asks the user to get the other side's agreement before anything is recorded. */
export function ConsentScreen({ call, starting, onAgreed, onBack, onSaidNo }: ConsentScreenProps) {
  // Stays "Copied" while the screen stays; a refused write leaves "Copy".
  const [copied, setCopied] = useState(false);
  const copy = async () => {
    if (await copyToClipboard(consentText)) setCopied(true);
  };

  return (
    <>
      <Heading kicker={callLabel(call)}>Ask before recording</Heading>
      <p className="select-text rounded-13 bg-pm-sunken px-3.5 py-3 text-13 leading-relaxed text-pm-ink">
        {consentText}
      </p>
      <Button kind="secondary" onClick={copy}>
        {copied ? "Copied" : "Copy"}
      </Button>
      <Spacer />
      <p className="text-12 text-pm-muted">Audio only, local transcription · Close other audio sources.</p>
      <Button onClick={onAgreed} disabled={starting}>
        {starting ? "Starting…" : "They agreed · Start recording"}
      </Button>
      <Button kind="secondary" onClick={onSaidNo} disabled={starting}>
        They said no
      </Button>
      <Button kind="ghost" onClick={onBack} disabled={starting}>
        Cancel
      </Button>
    </>
  );
}
