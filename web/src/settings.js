// Settings shared with the native side (see client/settings.json). The shell
// hands our page the values it actually runs with (the test build's gateway
// is chosen at run time); the build-time ones serve where no shell does.
/* global __TAMRI_SETTINGS__ */
const built = typeof __TAMRI_SETTINGS__ === 'object' && __TAMRI_SETTINGS__ ? __TAMRI_SETTINGS__ : {};
const runtime =
  typeof window !== 'undefined' &&
  window.__TAMRI_RUNTIME_SETTINGS__ &&
  typeof window.__TAMRI_RUNTIME_SETTINGS__ === 'object'
    ? window.__TAMRI_RUNTIME_SETTINGS__
    : {};

const value = (name) => (typeof runtime[name] === 'string' ? runtime[name] : built[name]);

export const apiBaseUrl = value('api_base_url');
export const downloadBaseUrl = value('download_base_url');
export const chatgptDownloadPageUrl = value('chatgpt_download_page_url');
export const supportEmail = value('support_email');
