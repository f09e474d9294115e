// Build settings shared with the native side (see client/settings.json).
/* global __TAMRI_SETTINGS__ */
const settings = typeof __TAMRI_SETTINGS__ === 'object' ? __TAMRI_SETTINGS__ : {};

export const apiBaseUrl = settings.api_base_url;
export const downloadBaseUrl = settings.download_base_url;
export const chatgptDownloadPageUrl = settings.chatgpt_download_page_url;
export const supportEmail = settings.support_email;
