// The one value the page keeps across runs: the address last typed on the
// sign-in screen. Storage may be missing or throw; both are harmless.
export const LAST_EMAIL_KEY = 'tamri_last_email';

export function readLastEmail() {
  try {
    const v = window.localStorage.getItem(LAST_EMAIL_KEY);
    return typeof v === 'string' ? v : '';
  } catch {
    return '';
  }
}

export function writeLastEmail(text) {
  try {
    window.localStorage.setItem(LAST_EMAIL_KEY, text);
  } catch {
    // not remembered; nothing to show
  }
}
