// configure rewrites the Codex files; the background run after sign-in and
// the home screen's run must not overlap, so calls from the page are chained.
import { commands } from '../commands.js';

let tail = Promise.resolve();

export function queueConfigure() {
  const mine = tail.then(
    () => commands.configure(),
    () => commands.configure(),
  );
  // The next caller waits for this one to settle, whatever it answered.
  tail = mine.then(
    () => undefined,
    () => undefined,
  );
  return mine;
}
