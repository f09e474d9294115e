// Input rules: they only decide what the page lets the user send.

// local@domain.tld, no white space anywhere, exactly one at sign.
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function emailPattern(text) {
  return typeof text === 'string' && EMAIL_RE.test(text);
}

export function isStrongPassword(text) {
  if (typeof text !== 'string' || text.length < 8) return false;
  return /[a-z]/.test(text) && /[A-Z]/.test(text) && /[0-9]/.test(text);
}

export const EMAIL_DOMAINS = [
  'qq.com',
  '163.com',
  'gmail.com',
  '126.com',
  'outlook.com',
  'foxmail.com',
  'sina.com',
  'hotmail.com',
  'icloud.com',
];

export function emailSuggestions(text) {
  const t = (text ?? '').trim();
  if (t === '') return [];
  const at = t.indexOf('@');
  const local = at < 0 ? t : t.slice(0, at);
  // A blank inside the name can never make a valid address: offering one
  // would only cover the error line under the field.
  if (local === '' || /\s/.test(local)) return [];
  if (at < 0) return EMAIL_DOMAINS.map((d) => `${t}@${d}`);
  const typed = t.slice(at + 1);
  return EMAIL_DOMAINS.filter((d) => d.startsWith(typed) && d !== typed).map((d) => `${local}@${d}`);
}
