import { inDesktop } from "./bridge/native";
import { productName } from "./product";

// The page's root until the real screens arrive: it shows whether it runs in
// the desktop program.
export function App() {
  return (
    <main className="app" data-desktop={inDesktop ? "true" : "false"}>
      <h1>{productName}</h1>
    </main>
  );
}
