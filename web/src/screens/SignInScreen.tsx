import { Button } from "../components/Button";
import { Notice } from "../components/Notice";
import type { SignInState } from "../state/screen";

export interface SignInScreenProps {
  screen: SignInState;
  /** Starts a sign-in, or a new attempt in place of a waiting one. */
  onSignIn: () => void;
  onCancel: () => void;
}

const CONNECT_LINE = "Connect your meetings and interview retros.";

function StatusNotice({ screen }: { screen: SignInState }) {
  if (screen.status === "failed") {
    return (
      <Notice tone="error" icon="!">
        {screen.error || "Couldn’t sign in."}
      </Notice>
    );
  }
  if (screen.status === "disconnected") {
    return (
      <Notice tone="info" icon="i">
        This computer was disconnected.
      </Notice>
    );
  }
  return null;
}

/**
 * Connects this computer to the user's web account through the browser. Keeps
 * no state of its own: what it shows follows from the sign-in state, and its
 * buttons are never disabled.
 */
export function SignInScreen({ screen, onSignIn, onCancel }: SignInScreenProps) {
  const waiting = screen.status === "waiting";
  return (
    <>
      <StatusNotice screen={screen} />
      <div className="flex flex-1 flex-col items-center justify-center gap-6 text-center">
        <div className="flex flex-col items-center gap-2">
          <h1 tabIndex={-1} className="flex">
            <img src="/brand/pellimoor-dark.svg" alt="PelliMoor" className="h-7 w-auto" />
          </h1>
          {/* Read out when the waiting line replaces the connect line. */}
          <p aria-live="polite" className="text-14 text-pm-muted">
            {waiting ? "Approve this computer in your browser." : CONNECT_LINE}
          </p>
        </div>
        <div className="flex w-full max-w-65 flex-col gap-2">
          {waiting ? (
            <>
              <Button kind="secondary" onClick={onSignIn}>
                Open again
              </Button>
              <Button kind="ghost" onClick={onCancel}>
                Cancel
              </Button>
            </>
          ) : (
            <Button onClick={onSignIn}>Sign in with browser</Button>
          )}
        </div>
      </div>
    </>
  );
}
