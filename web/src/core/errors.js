// Readers for command rejections: an ApiError {code, message}, a plain
// string from the shell, or whatever the bridge threw.
export const FALLBACK_ERROR = '操作失败，请稍后重试';

const isObject = (v) => typeof v === 'object' && v !== null;

export function errorMessage(e) {
  if (typeof e === 'string') return e;
  if (isObject(e) && typeof e.message === 'string') return e.message;
  if (isObject(e) && typeof e.error === 'string') return e.error;
  return FALLBACK_ERROR;
}

export function errorCode(e) {
  if (isObject(e) && typeof e.code === 'string') return e.code;
  return '';
}

// What a screen shows for a rejection: an empty or blank message would
// leave the user looking at a button that simply went back to idle.
export function shownError(e) {
  const m = errorMessage(e);
  return m.trim() === '' ? FALLBACK_ERROR : m;
}
