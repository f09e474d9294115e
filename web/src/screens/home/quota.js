// What the home screen derives from the account and the set-up state.
import { chatgptDownloadPageUrl, downloadBaseUrl } from '../../settings.js';

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function nowSeconds() {
  return Math.floor(Date.now() / 1000);
}

// One of 'expired', 'inactive' (never activated), 'usedUp', 'normal', with
// the numbers the normal panel shows. No quota amount leaves this function.
export function quotaView(sub, now) {
  const expiredTime = num(sub?.expired_time);
  const unlimited = sub?.unlimited_quota === true;
  const remain = num(sub?.remain_quota);
  const used = num(sub?.used_quota);

  const expired = expiredTime > 0 && expiredTime < now;
  const exhausted = !unlimited && remain <= 0;
  const remaining = unlimited ? Infinity : Math.max(0, remain);
  const total = unlimited ? Infinity : used + remaining;
  const bounded = Number.isFinite(total);

  let usedPercent = 0;
  if (bounded && total > 0) {
    // halves upward, kept in integers so 12.5 never turns into 12.4999…
    usedPercent = Math.floor((used * 200 + total) / (2 * total));
    usedPercent = Math.min(100, Math.max(0, usedPercent));
  }
  // remaining / total < 0.2, without the division
  const low = bounded && total > 0 && remaining * 5 < total;

  let state = 'normal';
  if (expired) state = 'expired';
  else if (exhausted && used <= 0) state = 'inactive';
  else if (exhausted) state = 'usedUp';
  return { state, usedPercent, low, expiredTime };
}

const pad2 = (n) => String(n).padStart(2, '0');

// Shown as the last day of use: the calendar day before the expiry instant,
// in local time.
export function formatExpiry(seconds) {
  if (!(seconds > 0)) return '长期有效';
  const d = new Date(seconds * 1000);
  d.setDate(d.getDate() - 1);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function mirrorDownloadUrl(arch, userAgent = globalThis.navigator?.userAgent ?? '') {
  const ua = String(userAgent).toLowerCase();
  if (ua.includes('windows')) {
    return `${downloadBaseUrl}${arch === 'arm64' ? '/ChatGPT-arm64.msix' : '/ChatGPT-x64.msix'}`;
  }
  if (ua.includes('macintosh') || ua.includes('mac os x')) {
    return `${downloadBaseUrl}/ChatGPTInstaller.dmg`;
  }
  return chatgptDownloadPageUrl;
}

export const CONFIG_POLL_MS = 60000;

export function configFlags(config) {
  const installed = config?.chatgpt_installed === true;
  const effective = config?.codex_configured === true && config?.env_key_set === true;
  return { installed, effective };
}
