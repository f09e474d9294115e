// A rejection whose message is empty or blank must still say that the
// action failed, on every screen that shows rejections.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { commands } from '../commands.js';
import AuthScreen from './AuthScreen.jsx';
import HomeScreen from './HomeScreen.jsx';
import SettingsScreen from './SettingsScreen.jsx';
import SelfTestScreen from './SelfTestScreen.jsx';
import HelpScreen from './HelpScreen.jsx';
import { flush } from './test-helpers.js';

vi.mock('../commands.js', () => ({
  commands: {
    resolveUsername: vi.fn(),
    login: vi.fn(),
    register: vi.fn(),
    sendVerificationCode: vi.fn(),
    sendPasswordResetEmail: vi.fn(),
    resetPassword: vi.fn(),
    detectConfigState: vi.fn(),
    configure: vi.fn(),
    redeem: vi.fn(),
    checkUpdate: vi.fn(),
    changePassword: vi.fn(),
    selfTest: vi.fn(),
    fixAll: vi.fn(),
    getModel: vi.fn(),
    getApiKey: vi.fn(),
    listModels: vi.fn(),
    restore: vi.fn(),
  },
  openExternal: vi.fn(),
}));

const FALLBACK = '操作失败，请稍后重试';
const NOW = 1717200000;
const sub = {
  username: 'bob',
  email: 'bob@qq.com',
  expired_time: NOW + 86400,
  unlimited_quota: false,
  remain_quota: 50,
  used_quota: 50,
};
const notInstalled = {
  chatgpt_installed: false,
  codex_configured: false,
  env_key_set: false,
  configured_mark: true,
  windows_arch: '',
};
const report = { session_expired: false, items: [{ id: 2, ok: false, label: 'Codex 配置', detail: '未写入' }] };

const click = (name) => fireEvent.click(screen.getByRole('button', { name }));
const change = (label, value) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

// Each case renders a screen, makes one command reject and triggers it;
// `where` is the element that must carry the fallback text.
const cases = [
  {
    name: 'sign-in',
    fails: 'resolveUsername',
    async run() {
      render(<AuthScreen onAuthed={vi.fn()} />);
      change('邮箱', 'bob@qq.com');
      change('密码', 'pw');
      click('登录');
    },
    where: '.banner.red',
  },
  {
    name: 'verification mail',
    fails: 'sendVerificationCode',
    async run() {
      render(<AuthScreen onAuthed={vi.fn()} />);
      click('立即注册');
      change('邮箱', 'bob@qq.com');
      click('发送验证码');
    },
    where: '.banner.red',
  },
  {
    name: 'registration',
    fails: 'register',
    async run() {
      render(<AuthScreen onAuthed={vi.fn()} />);
      click('立即注册');
      change('邮箱', 'bob@qq.com');
      change('邮箱验证码', '123456');
      change('密码', 'Passw0rd!');
      click('注册并登录');
    },
    where: '.banner.red',
  },
  {
    name: 'reset mail',
    fails: 'sendPasswordResetEmail',
    async run() {
      render(<AuthScreen onAuthed={vi.fn()} />);
      click('忘记密码？');
      change('邮箱', 'bob@qq.com');
      click('发送重置邮件');
    },
    where: '.banner.red',
  },
  {
    name: 'password reset',
    fails: 'resetPassword',
    async run() {
      render(<AuthScreen onAuthed={vi.fn()} />);
      click('忘记密码？');
      change('邮箱', 'bob@qq.com');
      change('重置链接', 'reset-token-1');
      click('重置密码');
    },
    where: '.banner.red',
  },
  {
    name: 'redeem',
    fails: 'redeem',
    async run() {
      render(<HomeScreen sub={sub} goTo={vi.fn()} onSubChange={vi.fn()} />);
      await flush();
      click('兑换码');
      change('兑换码', 'CODE-1');
      click('确认兑换');
    },
    where: '.modal .banner.gray',
  },
  {
    name: 'configure',
    fails: 'configure',
    async run() {
      commands.detectConfigState.mockResolvedValue({ ...notInstalled, chatgpt_installed: true });
      render(<HomeScreen sub={sub} goTo={vi.fn()} onSubChange={vi.fn()} />);
    },
    where: '[data-panel="chatgpt"] .banner.red',
  },
  {
    name: 'password change',
    fails: 'changePassword',
    async run() {
      render(<SettingsScreen sub={sub} onLogout={vi.fn()} />);
      click('修改密码');
      change('原密码', 'Old0Password');
      change('新密码', 'New0Password');
      change('确认新密码', 'New0Password');
      click('确认修改');
    },
    where: '.banner.gray',
  },
  {
    name: 'self-test',
    fails: 'selfTest',
    async run() {
      render(<SelfTestScreen onSessionExpired={vi.fn()} onGoHome={vi.fn()} />);
    },
    where: '.banner.red',
  },
  {
    name: 'fix-all',
    fails: 'fixAll',
    async run() {
      render(<SelfTestScreen onSessionExpired={vi.fn()} onGoHome={vi.fn()} />);
      await flush();
      click('一键修复');
    },
    where: '.banner.red',
  },
  {
    name: 'API key',
    fails: 'getApiKey',
    async run() {
      render(<HelpScreen />);
      fireEvent.click(screen.getByRole('switch'));
    },
    where: '.banner.red',
  },
  {
    name: 'restore',
    fails: 'restore',
    async run() {
      render(<HelpScreen />);
      fireEvent.click(screen.getByRole('switch'));
      await flush();
      click('恢复 ChatGPT 账号模式');
    },
    where: '.item .note',
  },
];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
  localStorage.clear();
  for (const fn of Object.values(commands)) fn.mockReset();
  commands.detectConfigState.mockResolvedValue(notInstalled);
  commands.checkUpdate.mockResolvedValue({
    current_version: '0.0.3',
    latest_version: '0.0.3',
    has_update: false,
    notes: '',
    download_url: '',
  });
  commands.selfTest.mockResolvedValue(report);
  commands.getModel.mockResolvedValue('gpt-5');
  commands.getApiKey.mockResolvedValue('sk-0123456789abcdefghij');
  commands.listModels.mockResolvedValue(['gpt-5']);
});
afterEach(() => vi.useRealTimers());

describe.each([
  ['an empty message', { code: 'error', message: '' }],
  ['a blank message', { code: 'error', message: '  ' }],
  ['an empty plain string', ''],
])('a rejection with %s', (_label, rejection) => {
  it.each(cases)('$name shows the fallback text', async ({ fails, run, where }) => {
    commands[fails].mockRejectedValue(rejection);
    await run();
    await flush();
    expect(commands[fails]).toHaveBeenCalled();
    const shown = [...document.querySelectorAll(where)].map((el) => el.textContent);
    expect(shown).toContain(FALLBACK);
  });
});
