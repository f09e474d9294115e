import { afterEach, describe, expect, it, vi } from 'vitest';
import { commands, openExternal } from './commands.js';
import { invoke } from './bridge.js';

const TABLE = [
  ['login', 'login', ['username', 'password']],
  ['register', 'register', ['username', 'email', 'password', 'verificationCode']],
  ['sendVerificationCode', 'send_verification_code', ['email']],
  ['sendPasswordResetEmail', 'send_password_reset_email', ['email']],
  ['resetPassword', 'reset_password', ['email', 'token']],
  ['logout', 'logout', []],
  ['storedUser', 'stored_user', []],
  ['validateSession', 'validate_session', []],
  ['getSubscription', 'get_subscription', []],
  ['detectConfigState', 'detect_config_state', []],
  ['configure', 'configure', []],
  ['restore', 'restore', []],
  ['selfTest', 'self_test', []],
  ['fixAll', 'fix_all', []],
  ['getApiKey', 'get_api_key', []],
  ['listModels', 'list_models', []],
  ['redeem', 'redeem', ['code']],
  ['getModel', 'get_model', []],
  ['setModel', 'set_model', ['model']],
  ['changePassword', 'change_password', ['oldPassword', 'newPassword']],
  ['resolveUsername', 'resolve_username', ['email']],
  ['checkUpdate', 'check_update', []],
];

function fakeBridge(answer = () => Promise.resolve('ok')) {
  const fn = vi.fn(answer);
  window.__TAMRI__ = { invoke: fn };
  return fn;
}

afterEach(() => {
  delete window.__TAMRI__;
});

describe('commands', () => {
  it('has exactly the 22 entries', () => {
    expect(Object.keys(commands).sort()).toEqual(TABLE.map((r) => r[0]).sort());
  });

  it.each(TABLE)('%s calls %s with keys %j in order, values untouched', async (key, name, argKeys) => {
    const bridge = fakeBridge();
    const values = argKeys.map((k, i) => ` ${k} ${i} `);
    await expect(commands[key](...values)).resolves.toBe('ok');
    expect(bridge).toHaveBeenCalledTimes(1);
    const [cmd, args] = bridge.mock.calls[0];
    expect(cmd).toBe(name);
    expect(Object.keys(args)).toEqual(argKeys);
    expect(Object.values(args)).toEqual(values);
  });

  it('passes the rejection value through unchanged', async () => {
    const err = { code: 'unauthorized', message: '登录已过期' };
    fakeBridge(() => Promise.reject(err));
    await expect(commands.getApiKey()).rejects.toBe(err);
  });

  it('rejects with a plain string when the bridge is missing', async () => {
    await expect(invoke('logout', {})).rejects.toBe('native bridge unavailable');
    await expect(commands.validateSession()).rejects.toBe('native bridge unavailable');
  });
});

describe('openExternal', () => {
  it('hands the URL to the opener alone', async () => {
    const bridge = fakeBridge(() => Promise.resolve(null));
    await expect(openExternal('https://openai.com/chatgpt/download/')).resolves.toBeUndefined();
    expect(bridge).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://openai.com/chatgpt/download/' });
  });

  it.each([
    ['a refusal', () => Promise.reject('Command plugin:opener|open_url not allowed by ACL')],
    ['a missing bridge', null],
  ])('swallows %s', async (_n, answer) => {
    if (answer) fakeBridge(answer);
    await expect(openExternal('file:///etc/passwd')).resolves.toBeUndefined();
  });
});
