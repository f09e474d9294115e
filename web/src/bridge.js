// The page side of the native bridge. The shell injects window.__TAMRI__
// into the application's own pages only; it carries the invoke key.
export function invoke(cmd, args = {}) {
  const bridge = typeof window !== 'undefined' ? window.__TAMRI__ : undefined;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject('native bridge unavailable');
  }
  return bridge.invoke(cmd, args);
}
