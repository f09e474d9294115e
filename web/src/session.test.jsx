// The frame with its real screens: what a late timer or a late answer may
// still do once the user signed out, or signed out and in again.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { commands } from './commands.js';
import AppShell from './AppShell.jsx';
import { advance, deferred, flush } from './screens/test-helpers.js';

vi.mock('./commands.js', () => ({
  commands: {
    validateSession: vi.fn(),
    logout: vi.fn(),
    configure: vi.fn(),
    resolveUsername: vi.fn(),
    login: vi.fn(),
    detectConfigState: vi.fn(),
    redeem: vi.fn(),
    checkUpdate: vi.fn(),
    changePassword: vi.fn(),
  },
  openExternal: vi.fn(),
}));

const NOW = 1717200000;
const BOB = {
  username: 'bob',
  email: 'bob@qq.com',
  expired_time: NOW + 86400,
  unlimited_quota: false,
  remain_quota: 50,
  used_quota: 50,
};

const button = (name) => screen.getByRole('button', { name });
const change = (label, value) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const onSignIn = () => screen.queryByRole('button', { name: '登录' }) !== null;

async function start() {
  render(<AppShell />);
  await flush();
  expect(screen.getByRole('heading', { name: '主页' })).toBeInTheDocument();
}

async function signInAgain() {
  change('密码', 'New0Password');
  fireEvent.click(button('登录'));
  await flush();
  expect(screen.getByRole('heading', { name: '主页' })).toBeInTheDocument();
}

async function changePassword() {
  fireEvent.click(button('设置'));
  await flush();
  fireEvent.click(button('修改密码'));
  change('原密码', 'Old0Password');
  change('新密码', 'New0Password');
  change('确认新密码', 'New0Password');
  fireEvent.click(button('确认修改'));
  await flush();
  expect(screen.getByText('密码修改成功，请重新登录')).toBeInTheDocument();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
  localStorage.clear();
  localStorage.setItem('tamri_last_email', 'bob@qq.com');
  for (const fn of Object.values(commands)) fn.mockReset();
  commands.validateSession.mockResolvedValue(BOB);
  commands.logout.mockResolvedValue(null);
  commands.configure.mockResolvedValue({});
  commands.resolveUsername.mockResolvedValue('bob');
  commands.login.mockResolvedValue(BOB);
  commands.detectConfigState.mockResolvedValue({
    chatgpt_installed: false,
    codex_configured: false,
    env_key_set: false,
    configured_mark: true,
    windows_arch: '',
  });
  commands.checkUpdate.mockResolvedValue({
    current_version: '0.0.3',
    latest_version: '0.0.3',
    has_update: false,
    notes: '',
    download_url: '',
  });
  commands.changePassword.mockResolvedValue(null);
});
afterEach(() => vi.useRealTimers());

describe('the sign-out after a password change', () => {
  it('signs out the session that changed the password', async () => {
    await start();
    await changePassword();
    fireEvent.click(button('主页'));
    await advance(1200);
    expect(onSignIn()).toBe(true);
    expect(commands.logout).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['signs in again', signInAgain, false],
    ['stays signed out', async () => {}, true],
  ])('is dropped when the user signs out and %s within 1.2 s', async (_n, then, signedOut) => {
    await start();
    await changePassword();
    fireEvent.click(button('退出登录'));
    await flush();
    expect(onSignIn()).toBe(true);
    await then();
    await advance(1200);
    expect(onSignIn()).toBe(signedOut);
    expect(commands.logout).toHaveBeenCalledTimes(1);
  });
});

describe('the sign-out control', () => {
  it('calls logout once while one is pending', async () => {
    const call = deferred();
    commands.logout.mockReturnValueOnce(call.promise);
    await start();
    for (let i = 0; i < 3; i++) fireEvent.click(button('退出登录'));
    await flush();
    expect(commands.logout).toHaveBeenCalledTimes(1);
    call.resolve(null);
    await flush();
    expect(onSignIn()).toBe(true);
    await signInAgain();
    fireEvent.click(button('退出登录'));
    await flush();
    expect(commands.logout).toHaveBeenCalledTimes(2);
    expect(onSignIn()).toBe(true);
  });
});

describe('a redeem that answers after the sign-out', () => {
  it('does not bring the account back', async () => {
    const call = deferred();
    commands.redeem.mockReturnValue(call.promise);
    await start();
    fireEvent.click(button('兑换码'));
    change('兑换码', 'CODE-1');
    fireEvent.click(button('确认兑换'));
    fireEvent.click(button('关闭'));
    fireEvent.click(button('退出登录'));
    await flush();
    expect(onSignIn()).toBe(true);
    call.resolve({ ...BOB, remain_quota: 5000 });
    await flush();
    await advance(3000);
    expect(onSignIn()).toBe(true);
    expect(screen.queryByText('兑换成功，额度已到账')).toBeNull();
  });
});
