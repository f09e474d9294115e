// Rules used only by the sign-in screen.
export const USERNAME_MAX_CHARS = 20;
export const AUTO_USERNAME_CHARS = 18;
export const REGISTER_RETRY_LIMIT = 99;
export const CODE_RESEND_SECONDS = 60;
export const CODE_MAX_CHARS = 10;

export function usernameFromEmail(text) {
  const t = text ?? '';
  const at = t.indexOf('@');
  return (at < 0 ? t : t.slice(0, at)).slice(0, AUTO_USERNAME_CHARS);
}

export function isValidUsername(name) {
  const n = (name ?? '').trim().length;
  return n >= 1 && n <= USERNAME_MAX_CHARS;
}

// Accepts the whole link from the mail, a fragment holding "token=...", or
// the bare token.
export function parseResetLink(text) {
  const t = (text ?? '').trim();
  if (t === '') return { email: '', token: '' };
  try {
    const url = new URL(t);
    const token = url.searchParams.get('token');
    if (token) return { email: url.searchParams.get('email') ?? '', token };
  } catch {
    // not an absolute URL
  }
  const m = /token=([^&\s]+)/i.exec(t);
  if (m) return { email: '', token: m[1] };
  return { email: '', token: t };
}

export const EXPIRED_LINK_TEXT = '重置链接已失效或已过期，请重新发送一封重置邮件（链接通常几分钟内有效）';

export function resetErrorText(message) {
  return /invalid|expired/i.test(message) ? EXPIRED_LINK_TEXT : message;
}
