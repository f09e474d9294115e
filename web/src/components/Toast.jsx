import { useCallback, useEffect, useRef, useState } from 'react';

export const TOAST_MS = 3000;

// A one-line notice at the top of the window that clears itself; a new
// text restarts the clock.
export function useToast() {
  const [text, setText] = useState('');
  const timer = useRef(null);
  const live = useRef(false);
  const showToast = useCallback((t) => {
    // An answer that lands after its screen went away shows nothing.
    if (!live.current) return;
    clearTimeout(timer.current);
    setText(t);
    timer.current = setTimeout(() => setText(''), TOAST_MS);
  }, []);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      clearTimeout(timer.current);
    };
  }, []);
  return [text, showToast];
}

export function Toast({ text }) {
  if (!text) return null;
  return (
    <div className="toast" role="status">
      {text}
    </div>
  );
}
export default Toast;
