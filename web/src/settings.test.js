import { afterEach, describe, expect, it, vi } from 'vitest';

/* global __TAMRI_SETTINGS__ */
const built = __TAMRI_SETTINGS__;

// The module reads the shell's values once, when it is first imported.
async function load(runtime) {
  vi.resetModules();
  if (runtime !== undefined) window.__TAMRI_RUNTIME_SETTINGS__ = runtime;
  return import('./settings.js');
}

afterEach(() => {
  delete window.__TAMRI_RUNTIME_SETTINGS__;
});

describe('settings', () => {
  it('uses the build-time values where no shell hands any', async () => {
    const s = await load();
    expect(s.apiBaseUrl).toBe(built.api_base_url);
    expect(s.downloadBaseUrl).toBe(built.download_base_url);
    expect(s.chatgptDownloadPageUrl).toBe(built.chatgpt_download_page_url);
    expect(s.supportEmail).toBe(built.support_email);
  });

  it("prefers the shell's runtime values, name by name", async () => {
    const s = await load(
      Object.freeze({ api_base_url: 'http://127.0.0.1:4321', download_base_url: 'http://127.0.0.1:4321/download' }),
    );
    expect(s.apiBaseUrl).toBe('http://127.0.0.1:4321');
    expect(s.downloadBaseUrl).toBe('http://127.0.0.1:4321/download');
    expect(s.chatgptDownloadPageUrl).toBe(built.chatgpt_download_page_url);
    expect(s.supportEmail).toBe(built.support_email);
  });

  it('ignores runtime values that are not text', async () => {
    for (const runtime of [null, 'http://127.0.0.1:4321', { api_base_url: 42, support_email: { x: 1 } }]) {
      const s = await load(runtime);
      expect(s.apiBaseUrl).toBe(built.api_base_url);
      expect(s.supportEmail).toBe(built.support_email);
    }
  });
});
