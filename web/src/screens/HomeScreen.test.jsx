import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { commands, openExternal } from '../commands.js';
import { chatgptDownloadPageUrl, downloadBaseUrl, supportEmail } from '../settings.js';
import HomeScreen from './HomeScreen.jsx';
import { formatExpiry, mirrorDownloadUrl, quotaView } from './home/quota.js';
import { advance, deferred, flush } from './test-helpers.js';

vi.mock('../commands.js', () => ({
  commands: {
    detectConfigState: vi.fn(),
    configure: vi.fn(),
    redeem: vi.fn(),
  },
  openExternal: vi.fn(),
}));

const NOW = 1717200000; // 2024-06-01T00:00:00Z
const normalSub = { expired_time: NOW + 86400 * 30, unlimited_quota: false, remain_quota: 50, used_quota: 50 };
const notInstalled = {
  chatgpt_installed: false,
  codex_configured: false,
  env_key_set: false,
  configured_mark: false,
  windows_arch: '',
};

function renderHome(sub = normalSub, props = {}) {
  const goTo = vi.fn();
  const onSubChange = vi.fn();
  const view = render(<HomeScreen sub={sub} goTo={goTo} onSubChange={onSubChange} {...props} />);
  return { ...view, goTo, onSubChange };
}

const quotaPanel = (container) => container.querySelector('[data-panel="quota"]');
const chatgptPanel = (container) => container.querySelector('[data-panel="chatgpt"]');
const buttonTexts = (el) =>
  within(el)
    .queryAllByRole('button')
    .map((b) => b.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
  vi.clearAllMocks();
  commands.detectConfigState.mockResolvedValue({ ...notInstalled, configured_mark: true });
  commands.configure.mockResolvedValue({ ...notInstalled });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('quota panel', () => {
  const cases = [
    {
      name: 'expired',
      sub: { expired_time: NOW - 1, unlimited_quota: false, remain_quota: 10, used_quota: 5 },
      state: 'expired',
      banner: ['red', '已到期，请续费后继续使用'],
      buttons: ['立即续费'],
    },
    {
      name: 'expired and exhausted at once shows only the expired panel',
      sub: { expired_time: NOW - 3600, unlimited_quota: false, remain_quota: 0, used_quota: 40 },
      state: 'expired',
      banner: ['red', '已到期，请续费后继续使用'],
      buttons: ['立即续费'],
    },
    {
      name: 'never activated',
      sub: { expired_time: 0, unlimited_quota: false, remain_quota: 0, used_quota: 0 },
      state: 'inactive',
      banner: ['gray', '你还未开通服务，开通后即可使用 ChatGPT / Claude Code'],
      buttons: ['申请开通', '我有兑换码'],
    },
    {
      name: 'used up with a negative remainder',
      sub: { expired_time: -1, unlimited_quota: false, remain_quota: -3, used_quota: 1 },
      state: 'usedUp',
      banner: ['red', '你的额度已用尽，续费后即可继续使用'],
      buttons: ['立即续费', '我有兑换码'],
    },
    {
      name: 'expiry equal to now is not expired',
      sub: { expired_time: NOW, unlimited_quota: false, remain_quota: 10, used_quota: 10 },
      state: 'normal',
      banner: null,
      buttons: ['兑换码', '续费'],
    },
    {
      name: 'unlimited is normal even with no remainder',
      sub: { expired_time: 0, unlimited_quota: true, remain_quota: 0, used_quota: 0 },
      state: 'normal',
      banner: null,
      buttons: ['兑换码', '续费'],
    },
  ];

  it.each(cases)('$name', async ({ sub, state, banner, buttons }) => {
    const { container } = renderHome(sub);
    await flush();
    const panels = container.querySelectorAll('[data-panel="quota"]');
    expect(panels).toHaveLength(1);
    const panel = panels[0];
    expect(panel.dataset.state).toBe(state);
    expect(within(panel).getByText('用量与到期')).toBeInTheDocument();
    const banners = panel.querySelectorAll('.banner');
    if (banner) {
      expect(banners).toHaveLength(1);
      expect(banners[0]).toHaveClass(banner[0]);
      expect(banners[0]).toHaveTextContent(banner[1]);
      expect(panel.querySelector('.progress')).toBeNull();
    } else {
      expect(banners).toHaveLength(0);
    }
    expect(buttonTexts(panel)).toEqual(buttons);
  });

  it('opens the contact dialog from every renew button and the redeem dialog from every code button', async () => {
    const contact = ['立即续费', '申请开通', '续费'];
    const redeem = ['我有兑换码', '兑换码'];
    const subs = {
      立即续费: cases[0].sub,
      申请开通: cases[2].sub,
      续费: normalSub,
      我有兑换码: cases[3].sub,
      兑换码: normalSub,
    };
    for (const label of [...contact, ...redeem]) {
      const { container, unmount } = renderHome(subs[label]);
      await flush();
      fireEvent.click(within(quotaPanel(container)).getByRole('button', { name: label }));
      const dialog = screen.getByRole('dialog');
      expect(within(dialog).getByRole('heading')).toHaveTextContent(
        contact.includes(label) ? '申请开通' : '兑换码充值',
      );
      unmount();
    }
  });

  const percentCases = [
    { used: 80, remain: 20, pct: 80, low: false },
    { used: 81, remain: 19, pct: 81, low: true },
    { used: 1, remain: 7, pct: 13, low: false },
    { used: 7, remain: 33, pct: 18, low: false }, // 17.5 rounds up
    { used: 5, remain: 0, pct: 100, low: true, state: 'usedUp' },
  ];

  it.each(percentCases)('used $used with $remain left reads $pct %', ({ used, remain, pct, low, state }) => {
    const v = quotaView({ expired_time: 0, unlimited_quota: false, remain_quota: remain, used_quota: used }, NOW);
    expect(v.usedPercent).toBe(pct);
    expect(v.low).toBe(low);
    if (state) expect(v.state).toBe(state);
  });

  it.each(percentCases.filter((c) => !c.state))(
    'normal panel for used $used / $remain shows the bar, caption and low banner',
    async ({ used, remain, pct, low }) => {
      const { container } = renderHome({
        expired_time: 0,
        unlimited_quota: false,
        remain_quota: remain,
        used_quota: used,
      });
      await flush();
      const panel = quotaPanel(container);
      const bar = panel.querySelector('.progress .bar');
      expect(bar.style.width).toBe(`${pct}%`);
      expect(bar.classList.contains('warn')).toBe(low);
      expect(panel.querySelector('.pct')).toHaveTextContent(`累计已用 ${pct}%`);
      expect(panel.querySelector('.pct')).toHaveTextContent(low ? '剩余额度紧张' : '剩余额度充足');
      const lowBanner = within(panel).queryByText('⚠️ 你的额度剩余不足 20%，建议尽快续费');
      expect(lowBanner !== null).toBe(low);
      expect(panel).toHaveTextContent('标准套餐 $20 / 月');
      expect(panel).toHaveTextContent('到期日：长期有效');
    },
  );

  it('unlimited shows an empty bar, 0 % and plenty left, and no amounts', async () => {
    const { container } = renderHome({
      expired_time: 0,
      unlimited_quota: true,
      remain_quota: 123456,
      used_quota: 654321,
    });
    await flush();
    const panel = quotaPanel(container);
    expect(panel.querySelector('.bar').style.width).toBe('0%');
    expect(panel).toHaveTextContent('累计已用 0%');
    expect(panel).toHaveTextContent('剩余额度充足');
    expect(panel.textContent).not.toMatch(/123456|654321/);
  });

  it('redraws from a new account', async () => {
    const { container, rerender } = renderHome(cases[2].sub);
    await flush();
    expect(quotaPanel(container).dataset.state).toBe('inactive');
    rerender(<HomeScreen sub={normalSub} goTo={vi.fn()} onSubChange={vi.fn()} />);
    expect(quotaPanel(container).dataset.state).toBe('normal');
  });
});

describe('formatExpiry in local time', () => {
  const saved = process.env.TZ;
  afterEach(() => {
    process.env.TZ = saved;
  });

  const cases = [
    { tz: 'Asia/Shanghai', at: '2024-03-01T00:00:00+08:00', want: '2024-02-29' },
    { tz: 'Asia/Shanghai', at: '2024-03-01T23:59:59+08:00', want: '2024-02-29' },
    { tz: 'Asia/Shanghai', at: '2023-03-01T00:30:00+08:00', want: '2023-02-28' },
    { tz: 'Asia/Shanghai', at: '2025-01-01T08:00:00+08:00', want: '2024-12-31' },
    { tz: 'America/New_York', at: '2024-03-01T21:00:00-05:00', want: '2024-02-29' },
    // the day after the clocks go forward: a calendar day back, not 24 hours
    { tz: 'America/New_York', at: '2024-03-11T00:30:00-04:00', want: '2024-03-10' },
    { tz: 'UTC', at: '+010000-05-10T00:00:00Z', want: '10000-05-09' },
  ];

  it.each(cases)('$at in $tz reads $want', ({ tz, at, want }) => {
    process.env.TZ = tz;
    expect(formatExpiry(Date.parse(at) / 1000)).toBe(want);
  });

  it.each([0, -1, -86400])('%s means no end', (s) => {
    expect(formatExpiry(s)).toBe('长期有效');
  });

  it('is what the normal panel shows after 到期日', async () => {
    process.env.TZ = 'Asia/Shanghai';
    const expiry = Date.parse('2024-07-01T10:00:00+08:00') / 1000;
    const { container } = renderHome({ ...normalSub, expired_time: expiry });
    await flush();
    const panel = quotaPanel(container);
    expect(within(panel).getByText('2024-06-30').tagName).toBe('B');
    expect(panel).toHaveTextContent('到期日：2024-06-30');
  });
});

describe('mirror download', () => {
  const cases = [
    { ua: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', arch: 'arm64', want: `${downloadBaseUrl}/ChatGPT-arm64.msix` },
    { ua: 'Mozilla/5.0 (WINDOWS NT 10.0)', arch: 'x64', want: `${downloadBaseUrl}/ChatGPT-x64.msix` },
    { ua: 'Mozilla/5.0 (Windows NT 10.0)', arch: '', want: `${downloadBaseUrl}/ChatGPT-x64.msix` },
    {
      ua: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15',
      arch: '',
      want: `${downloadBaseUrl}/ChatGPTInstaller.dmg`,
    },
    { ua: 'something mac os x-like', arch: 'arm64', want: `${downloadBaseUrl}/ChatGPTInstaller.dmg` },
    { ua: 'Mozilla/5.0 (X11; Linux x86_64)', arch: 'arm64', want: chatgptDownloadPageUrl },
  ];
  it.each(cases)('$ua / "$arch"', ({ ua, arch, want }) => {
    expect(mirrorDownloadUrl(arch, ua)).toBe(want);
  });

  it('the two buttons hand their addresses to the link opener', async () => {
    const { container } = renderHome();
    const panel = chatgptPanel(container);
    fireEvent.click(within(panel).getByRole('button', { name: '⬇ 镜像下载' }));
    fireEvent.click(within(panel).getByRole('button', { name: '⬇ 官网下载' }));
    expect(openExternal.mock.calls).toEqual([[mirrorDownloadUrl('')], [chatgptDownloadPageUrl]]);
  });
});

describe('ChatGPT panel and the configuration loop', () => {
  it('before the first answer: not installed, download row and note', () => {
    commands.detectConfigState.mockReturnValue(new Promise(() => {}));
    const { container } = renderHome();
    const panel = chatgptPanel(container);
    expect(within(panel).getByText('未安装')).toHaveClass('tag', 'tag-gray');
    expect(within(panel).getByText('未检测到 ChatGPT，请先安装后再使用')).toHaveClass('banner', 'yellow');
    expect(panel.querySelector('.dl-row .dl-btn.primary')).toHaveTextContent('⬇ 镜像下载');
    expect(within(panel).getByText('客户端会持续检测，安装完成后自动补配。')).toHaveClass('note');
    expect(within(panel).queryByRole('button', { name: '自检' })).toBeNull();
  });

  const loopCases = [
    {
      name: 'not installed, marker absent: polls every minute',
      states: [notInstalled],
      detectAfter: [1, 1, 2, 3],
      configures: 0,
      tag: '未安装',
    },
    {
      name: 'not installed, marker present: no polling',
      states: [{ ...notInstalled, configured_mark: true }],
      detectAfter: [1, 1, 1, 1],
      configures: 0,
      tag: '未安装',
    },
    {
      name: 'installed and effective: nothing more',
      states: [{ ...notInstalled, chatgpt_installed: true, codex_configured: true, env_key_set: true }],
      detectAfter: [1, 1, 1, 1],
      configures: 0,
      tag: '已生效',
    },
    {
      name: 'installed, not effective: exactly one configure even if it stays not effective',
      states: [{ ...notInstalled, chatgpt_installed: true, codex_configured: true, env_key_set: false }],
      configureAnswer: { ...notInstalled, chatgpt_installed: true, codex_configured: true, env_key_set: false },
      detectAfter: [1, 1, 1, 1],
      configures: 1,
      tag: '待配置',
    },
    {
      name: 'installed, not configured: configure answer becomes the state',
      states: [{ ...notInstalled, chatgpt_installed: true }],
      configureAnswer: {
        ...notInstalled,
        chatgpt_installed: true,
        codex_configured: true,
        env_key_set: true,
        configured_mark: true,
      },
      detectAfter: [1, 1, 1, 1],
      configures: 1,
      tag: '已生效',
    },
    {
      name: 'installed later: polling finds it and configures once',
      states: [notInstalled, notInstalled, { ...notInstalled, chatgpt_installed: true }],
      configureAnswer: { ...notInstalled, chatgpt_installed: true, codex_configured: true, env_key_set: true },
      detectAfter: [1, 1, 2, 3],
      configures: 1,
      tag: '已生效',
    },
  ];

  it.each(loopCases)('$name', async ({ states, configureAnswer, detectAfter, configures, tag }) => {
    for (const s of states) commands.detectConfigState.mockResolvedValueOnce(s);
    commands.detectConfigState.mockResolvedValue(states[states.length - 1]);
    if (configureAnswer) commands.configure.mockResolvedValue(configureAnswer);
    const { container } = renderHome();
    await flush();
    expect(commands.detectConfigState).toHaveBeenCalledTimes(detectAfter[0]);
    await advance(59999);
    expect(commands.detectConfigState).toHaveBeenCalledTimes(detectAfter[1]);
    await advance(1);
    expect(commands.detectConfigState).toHaveBeenCalledTimes(detectAfter[2]);
    await advance(60000);
    expect(commands.detectConfigState).toHaveBeenCalledTimes(detectAfter[3]);
    await advance(5 * 60000);
    expect(commands.configure).toHaveBeenCalledTimes(configures);
    expect(within(chatgptPanel(container)).getByText(tag)).toHaveClass('tag');
  });

  it('a rejected detect is retried a minute later and shows nothing', async () => {
    commands.detectConfigState
      .mockRejectedValueOnce({ code: 'error', message: 'boom' })
      .mockResolvedValue({ ...notInstalled, configured_mark: true });
    const { container } = renderHome();
    await flush();
    expect(container).not.toHaveTextContent('boom');
    await advance(60000);
    expect(commands.detectConfigState).toHaveBeenCalledTimes(2);
  });

  it('unmount stops the loop and drops late answers', async () => {
    commands.detectConfigState.mockResolvedValue(notInstalled);
    const { unmount } = renderHome();
    await flush();
    unmount();
    await advance(10 * 60000);
    expect(commands.detectConfigState).toHaveBeenCalledTimes(1);

    const late = deferred();
    commands.detectConfigState.mockReturnValueOnce(late.promise);
    const second = renderHome();
    second.unmount();
    late.resolve({ ...notInstalled, chatgpt_installed: true });
    await flush();
    expect(commands.configure).not.toHaveBeenCalled();
  });

  it('each mount starts afresh and may configure again', async () => {
    const installed = { ...notInstalled, chatgpt_installed: true };
    commands.detectConfigState.mockResolvedValue(installed);
    commands.configure.mockResolvedValue(installed);
    const first = renderHome();
    await flush();
    first.unmount();
    renderHome();
    await flush();
    expect(commands.configure).toHaveBeenCalledTimes(2);
  });

  it('a rejected configure shows its message in red, stays 待配置 and stops', async () => {
    commands.detectConfigState.mockResolvedValue({ ...notInstalled, chatgpt_installed: true });
    commands.configure.mockRejectedValue({ code: 'error', message: '写入配置失败' });
    const { container, goTo } = renderHome();
    await flush();
    const panel = chatgptPanel(container);
    expect(within(panel).getByText('写入配置失败')).toHaveClass('banner', 'red');
    expect(within(panel).getByText('待配置')).toHaveClass('tag-yellow');
    expect(within(panel).queryByText('未检测到 ChatGPT，请先安装后再使用')).toBeNull();
    await advance(3 * 60000);
    expect(commands.detectConfigState).toHaveBeenCalledTimes(1);
    fireEvent.click(within(panel).getByRole('button', { name: '自检' }));
    expect(goTo).toHaveBeenCalledWith('selftest');
  });
});

describe('dialogs', () => {
  it('contact dialog: texts, picture, and the ways to close it', async () => {
    renderHome();
    fireEvent.click(screen.getByRole('button', { name: '续费' }));
    const dialog = screen.getByRole('dialog');
    expect(dialog).toHaveTextContent('请联系你的合伙人，或通过以下方式联系我们：');
    const rows = dialog.querySelectorAll('.contact');
    expect(rows[0]).toHaveTextContent('邮箱');
    expect(rows[0].querySelector('.cv')).toHaveTextContent(supportEmail);
    expect(rows[0].querySelector('a')).toBeNull();
    expect(rows[1]).toHaveTextContent('微信扫码添加');
    const img = within(dialog).getByAltText('微信二维码');
    expect(img).toHaveClass('qr-img');
    expect(img.getAttribute('src')).toMatch(/wechat-qr/);

    fireEvent.click(dialog); // inside the card: stays
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    fireEvent.click(document.querySelector('.modal-mask'));
    expect(screen.queryByRole('dialog')).toBeNull();

    for (const close of [
      () => screen.getByRole('button', { name: '关闭' }),
      () => screen.getByRole('button', { name: '知道了' }),
    ]) {
      fireEvent.click(screen.getByRole('button', { name: '续费' }));
      fireEvent.click(close());
      expect(screen.queryByRole('dialog')).toBeNull();
    }
  });

  it('redeem success: trimmed code sent, account replaced, dialog closed, toast for 3 s', async () => {
    const next = { ...normalSub, remain_quota: 500 };
    const call = deferred();
    commands.redeem.mockReturnValue(call.promise);
    const { onSubChange } = renderHome();
    fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    const input = screen.getByPlaceholderText('例如 XXXX-XXXX-XXXX');
    expect(input).toHaveFocus();
    const submit = screen.getByRole('button', { name: '确认兑换' });
    expect(submit).toBeDisabled();
    fireEvent.change(input, { target: { value: '   ' } });
    expect(submit).toBeDisabled();
    fireEvent.change(input, { target: { value: '  AB12-CD34  ' } });
    expect(submit).toBeEnabled();
    fireEvent.click(submit);
    expect(commands.redeem).toHaveBeenCalledWith('AB12-CD34');
    expect(screen.getByRole('button', { name: '兑换中…' })).toBeDisabled();

    call.resolve(next);
    await flush();
    expect(onSubChange).toHaveBeenCalledWith(next);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('兑换成功，额度已到账')).toHaveClass('toast');
    await advance(2999);
    expect(screen.getByText('兑换成功，额度已到账')).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByText('兑换成功，额度已到账')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    expect(screen.getByPlaceholderText('例如 XXXX-XXXX-XXXX')).toHaveValue('');
  });

  it('redeem failure keeps the dialog and code; closing drops the message only', async () => {
    commands.redeem.mockRejectedValue({ code: 'error', message: '兑换码无效或已使用' });
    const { onSubChange } = renderHome();
    fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    fireEvent.change(screen.getByPlaceholderText('例如 XXXX-XXXX-XXXX'), { target: { value: 'BAD-CODE' } });
    fireEvent.click(screen.getByRole('button', { name: '确认兑换' }));
    await flush();
    expect(onSubChange).not.toHaveBeenCalled();
    expect(screen.getByText('兑换码无效或已使用')).toHaveClass('banner', 'gray');
    expect(screen.getByPlaceholderText('例如 XXXX-XXXX-XXXX')).toHaveValue('BAD-CODE');
    expect(screen.getByRole('button', { name: '确认兑换' })).toBeEnabled();
    expect(document.querySelector('.toast')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    expect(screen.getByPlaceholderText('例如 XXXX-XXXX-XXXX')).toHaveValue('BAD-CODE');
    expect(screen.queryByText('兑换码无效或已使用')).toBeNull();
  });

  // A redeem answered after its dialog was closed (and maybe reopened) or
  // after the screen went away changes nothing on the screen.
  const lateCases = [
    { name: 'rejected after closing', settle: (d) => d.reject({ code: 'error', message: '兑换码无效' }), reopen: true },
    {
      name: 'rejected after closing by the mask',
      settle: (d) => d.reject({ code: 'error', message: '兑换码无效' }),
      reopen: true,
      mask: true,
    },
    {
      name: 'rejected after closing and reopening',
      settle: (d) => d.reject({ code: 'error', message: '兑换码无效' }),
      reopenFirst: true,
    },
    {
      name: 'answered after closing and reopening',
      settle: (d) => d.resolve({ ...normalSub, remain_quota: 500 }),
      reopenFirst: true,
      account: true,
    },
    {
      name: 'answered after closing',
      settle: (d) => d.resolve({ ...normalSub, remain_quota: 500 }),
      reopen: true,
      account: true,
    },
  ];

  it.each(lateCases)('a redeem $name', async ({ settle, reopen, reopenFirst, mask, account }) => {
    const call = deferred();
    commands.redeem.mockReturnValue(call.promise);
    const { onSubChange } = renderHome();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    fireEvent.change(screen.getByPlaceholderText('例如 XXXX-XXXX-XXXX'), { target: { value: 'CODE-1' } });
    fireEvent.click(screen.getByRole('button', { name: '确认兑换' }));
    if (mask) fireEvent.click(document.querySelector('.modal-mask'));
    else fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    if (reopenFirst) fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    settle(call);
    await flush();
    if (reopen) fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    const dialog = screen.getByRole('dialog');
    expect(dialog.querySelector('.banner')).toBeNull();
    expect(within(dialog).getByRole('button', { name: '确认兑换' })).toBeEnabled();
    expect(document.querySelector('.toast')).toBeNull();
    if (account) expect(onSubChange).toHaveBeenCalledTimes(1);
    else expect(onSubChange).not.toHaveBeenCalled();
  });

  it('a redeem answered after the screen went away shows no toast and leaves no timer', async () => {
    const call = deferred();
    commands.redeem.mockReturnValue(call.promise);
    const { unmount } = renderHome();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    fireEvent.change(screen.getByPlaceholderText('例如 XXXX-XXXX-XXXX'), { target: { value: 'CODE-1' } });
    fireEvent.click(screen.getByRole('button', { name: '确认兑换' }));
    unmount();
    await flush();
    const before = vi.getTimerCount();
    call.resolve({ ...normalSub, remain_quota: 500 });
    await flush();
    expect(vi.getTimerCount()).toBe(before);
  });

  it('a rejection without text shows the fallback', async () => {
    commands.redeem.mockRejectedValue(42);
    renderHome();
    fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    fireEvent.change(screen.getByPlaceholderText('例如 XXXX-XXXX-XXXX'), { target: { value: 'X' } });
    fireEvent.click(screen.getByRole('button', { name: '确认兑换' }));
    await flush();
    expect(screen.getByText('操作失败，请稍后重试')).toHaveClass('banner');
  });

  it('联系合伙人 swaps the redeem dialog for the contact dialog', () => {
    renderHome();
    fireEvent.click(screen.getByRole('button', { name: '兑换码' }));
    expect(screen.getByText('没有兑换码？')).toHaveClass('note');
    fireEvent.click(screen.getByText('联系合伙人'));
    const dialogs = screen.getAllByRole('dialog');
    expect(dialogs).toHaveLength(1);
    expect(within(dialogs[0]).getByRole('heading')).toHaveTextContent('申请开通');
  });
});
