import { productName } from "./product";

export function App() {
  return (
    <main className="app">
      <h1>{productName}</h1>
    </main>
  );
}
