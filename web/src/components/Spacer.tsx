/** Takes the free height of the content column, so what follows sits at the bottom. */
export function Spacer() {
  return <div className="flex-1" />;
}
