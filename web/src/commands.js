// One function per native command; arguments are passed exactly as given.
import { invoke } from './bridge.js';

export const commands = {
  login: (username, password) => invoke('login', { username, password }),
  register: (username, email, password, verificationCode) =>
    invoke('register', { username, email, password, verificationCode }),
  sendVerificationCode: (email) => invoke('send_verification_code', { email }),
  sendPasswordResetEmail: (email) => invoke('send_password_reset_email', { email }),
  resetPassword: (email, token) => invoke('reset_password', { email, token }),
  logout: () => invoke('logout', {}),
  storedUser: () => invoke('stored_user', {}),
  validateSession: () => invoke('validate_session', {}),
  getSubscription: () => invoke('get_subscription', {}),
  detectConfigState: () => invoke('detect_config_state', {}),
  configure: () => invoke('configure', {}),
  restore: () => invoke('restore', {}),
  selfTest: () => invoke('self_test', {}),
  fixAll: () => invoke('fix_all', {}),
  getApiKey: () => invoke('get_api_key', {}),
  listModels: () => invoke('list_models', {}),
  redeem: (code) => invoke('redeem', { code }),
  getModel: () => invoke('get_model', {}),
  setModel: (model) => invoke('set_model', { model }),
  changePassword: (oldPassword, newPassword) => invoke('change_password', { oldPassword, newPassword }),
  resolveUsername: (email) => invoke('resolve_username', { email }),
  checkUpdate: () => invoke('check_update', {}),
};

// Opens a URL in the system's default application; failures are ignored.
export async function openExternal(url) {
  try {
    await invoke('plugin:opener|open_url', { url });
  } catch {
    // the opener refused or is missing: nothing to show
  }
}
