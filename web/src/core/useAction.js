import { useEffect, useRef, useState } from 'react';
import { shownError } from './errors.js';

// One button's call to the shell: busy while it runs, and the line telling
// why it failed, cleared at each start. The line may belong to the caller
// ([text, setText]) when several actions report on one banner or when it
// also carries the success text. A second start while one runs is ignored,
// and nothing is set once the screen has gone.
export function useAction({ line, errorText = shownError } = {}) {
  const [busy, setBusy] = useState(false);
  const own = useState('');
  const [error, setError] = line ?? own;
  const running = useRef(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const run = async (action) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError('');
    try {
      await action();
    } catch (e) {
      if (live.current) setError(errorText(e));
    } finally {
      running.current = false;
      if (live.current) setBusy(false);
    }
  };

  return { busy, error, setError, run };
}
