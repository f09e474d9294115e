import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { commands } from '../commands.js';
import { apiBaseUrl } from '../settings.js';
import HelpScreen, { RESTORED, restoreOutcome, shortKey } from './HelpScreen.jsx';
import { advance, deferred, flush } from './test-helpers.js';

vi.mock('../commands.js', () => ({
  commands: { getModel: vi.fn(), getApiKey: vi.fn(), listModels: vi.fn(), restore: vi.fn() },
  openExternal: vi.fn(),
}));

const KEY = 'sk-' + 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ'.slice(0, 44) + 'WXYZ'; // 51 chars
const LOADING = '加载中…';
const FAILED = '获取失败，请重新登录后重试';

const row = (k) =>
  [...document.querySelectorAll('.item')].find((el) => el.querySelector('.k')?.textContent === k) ?? null;
const toggle = () => fireEvent.click(screen.getByRole('switch'));

let writeText;

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
  commands.getModel.mockResolvedValue('gpt-5');
  commands.getApiKey.mockResolvedValue(KEY);
  commands.listModels.mockResolvedValue(['gpt-4.1', 'gpt-5', 'o3']);
  commands.restore.mockResolvedValue({ chatgpt_installed: true });
  writeText = vi.fn().mockResolvedValue(undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => vi.useRealTimers());

describe('shortKey', () => {
  it.each([
    { key: KEY, want: `${KEY.slice(0, 12)}…${KEY.slice(-4)}`, len: 17 },
    { key: 'sk-123456789', want: 'sk-123456789…6789', len: 17 },
    { key: 'abc', want: 'abc…abc', len: 7 },
  ])('$key', ({ key, want, len }) => {
    expect(shortKey(key)).toBe(want);
    expect(shortKey(key)).toHaveLength(len);
  });
  it('the test key is 51 long', () => expect(KEY).toHaveLength(51));
});

describe('restoreOutcome', () => {
  const CONFIG = 'config.toml 仍指向中转网关';
  const EXPORT = 'TAMRI_API_KEY 仍在 ~/.zshenv 中导出';
  const left = (...parts) => `恢复未完成：${parts.join('，')}，请检查文件权限与磁盘空间后重试`;
  const state = (over) => ({
    chatgpt_installed: true,
    codex_configured: false,
    env_key_set: false,
    configured_mark: false,
    windows_arch: '',
    ...over,
  });
  it.each([
    { name: 'all put back', answer: state(), want: RESTORED },
    { name: "marker left (not the user's concern)", answer: state({ configured_mark: true }), want: RESTORED },
    { name: 'export line left', answer: state({ env_key_set: true }), want: left(EXPORT) },
    { name: 'config still ours', answer: state({ codex_configured: true }), want: left(CONFIG) },
    {
      name: 'both left',
      answer: state({ codex_configured: true, env_key_set: true, configured_mark: true }),
      want: left(CONFIG, EXPORT),
    },
    { name: 'a truthy non-boolean is not taken', answer: state({ env_key_set: 'yes' }), want: RESTORED },
    { name: 'null answer', answer: null, want: RESTORED },
  ])('$name', ({ answer, want }) => expect(restoreOutcome(answer)).toBe(want));
});

describe('HelpScreen', () => {
  it('starts with the switch off, nothing fetched but the model', async () => {
    render(<HelpScreen />);
    await flush();
    expect(screen.getByText('帮助')).toHaveClass('page-title');
    expect(screen.getByText('打开后显示 API Key + base_url + 模型名')).toHaveClass('note');
    const sw = screen.getByRole('switch');
    expect(sw).toHaveClass('switch');
    expect(sw).not.toHaveClass('on');
    expect(sw.querySelector('.knob')).not.toBeNull();
    expect(row('API Key')).toBeNull();
    expect(commands.getModel).toHaveBeenCalledTimes(1);
    expect(commands.getApiKey).not.toHaveBeenCalled();
    expect(commands.listModels).not.toHaveBeenCalled();
  });

  it('switch on: key shortened, base URL, models with the current one marked', async () => {
    render(<HelpScreen />);
    await flush();
    toggle();
    expect(screen.getByRole('switch')).toHaveClass('on');
    expect(screen.getByText('开发者模式已开启')).toHaveClass('tag', 'tag-green');
    expect(row('API Key')).toHaveTextContent(LOADING);
    await flush();
    expect(row('API Key')).toHaveTextContent(`${shortKey(KEY)}复制`);
    expect(row('API Key').textContent).not.toContain(KEY);
    expect(row('Base URL')).toHaveTextContent(`${apiBaseUrl}/v1`);
    const tags = [...row('支持的模型').querySelectorAll('.tag')];
    expect(tags.map((t) => [t.textContent, t.classList.contains('tag-green')])).toEqual([
      ['gpt-4.1', false],
      ['gpt-5 · 当前', true],
      ['o3', false],
    ]);
    expect(row('支持的模型')).toHaveTextContent('模型列表自动从网关获取，无需手动填写');
  });

  it('no model equal to the current one, or get_model rejected: nothing marked', async () => {
    for (const setup of [
      () => commands.getModel.mockResolvedValue('claude'),
      () => commands.getModel.mockRejectedValue({ code: 'error', message: 'no config' }),
    ]) {
      setup();
      const { unmount } = render(<HelpScreen />);
      await flush();
      toggle();
      await flush();
      const tags = [...row('支持的模型').querySelectorAll('.tag')];
      expect(tags).toHaveLength(3);
      expect(tags.every((t) => t.classList.contains('tag-gray'))).toBe(true);
      expect(row('支持的模型').textContent).not.toContain('当前');
      expect(screen.queryByText('no config')).toBeNull();
      unmount();
    }
  });

  it('list_models starts only after the key call has settled', async () => {
    const key = deferred();
    commands.getApiKey.mockReturnValue(key.promise);
    render(<HelpScreen />);
    toggle();
    await flush();
    expect(commands.listModels).not.toHaveBeenCalled();
    key.reject({ code: 'unauthorized', message: '登录已过期' });
    await flush();
    expect(commands.listModels).toHaveBeenCalledTimes(1);
  });

  it('copy puts the whole key on the clipboard; 已复制 for 1.5 s', async () => {
    render(<HelpScreen />);
    toggle();
    await flush();
    fireEvent.click(screen.getByText('复制'));
    await flush();
    expect(writeText).toHaveBeenCalledWith(KEY);
    expect(screen.getByText('已复制')).toHaveClass('link');
    await advance(1499);
    expect(screen.getByText('已复制')).toBeInTheDocument();
    await advance(1);
    expect(screen.getByText('复制')).toBeInTheDocument();
  });

  it.each([
    { name: 'refused', clipboard: () => ({ writeText: vi.fn().mockRejectedValue(new Error('denied')) }) },
    { name: 'missing', clipboard: () => undefined },
  ])('clipboard $name: red line and the whole key shown to select', async ({ clipboard }) => {
    Object.defineProperty(navigator, 'clipboard', { value: clipboard(), configurable: true });
    render(<HelpScreen />);
    toggle();
    await flush();
    fireEvent.click(screen.getByText('复制'));
    await flush();
    expect(screen.getByText('复制失败，请手动选择复制')).toHaveClass('banner', 'red');
    const full = row('API Key').querySelector('[data-full-key]');
    expect(full).toHaveTextContent(KEY);
    // selectable through the stylesheet's class (both spellings), not an inline style
    expect(full).toHaveClass('key-full');
    expect(full.getAttribute('style') ?? '').not.toMatch(/user-select/);
  });

  it('a refused copy right after a good one does not still read 已复制', async () => {
    render(<HelpScreen />);
    toggle();
    await flush();
    fireEvent.click(screen.getByText('复制'));
    await flush();
    writeText.mockRejectedValue(new Error('denied'));
    fireEvent.click(screen.getByText('已复制'));
    await flush();
    expect(screen.getByText('复制失败，请手动选择复制')).toBeInTheDocument();
    expect(screen.getByText('复制')).toBeInTheDocument();
    await advance(1500);
    expect(screen.getByText('复制')).toBeInTheDocument();
  });

  it('a failed key fetch shows the message; a later success fetches again and clears it', async () => {
    commands.getApiKey.mockRejectedValueOnce({ code: 'unauthorized', message: '登录已过期，请重新登录' });
    render(<HelpScreen />);
    toggle();
    await flush();
    expect(screen.getByText('登录已过期，请重新登录')).toHaveClass('banner', 'red');
    expect(row('API Key')).toHaveTextContent(FAILED);
    toggle(); // off: nothing fetched
    expect(commands.getApiKey).toHaveBeenCalledTimes(1);
    toggle();
    expect(row('API Key')).toHaveTextContent(LOADING);
    await flush();
    expect(commands.getApiKey).toHaveBeenCalledTimes(2);
    expect(row('API Key')).toHaveTextContent(shortKey(KEY));
    expect(screen.queryByText('登录已过期，请重新登录')).toBeNull();
  });

  it('an empty key answer is a failure, not endless loading', async () => {
    commands.getApiKey.mockResolvedValue('');
    render(<HelpScreen />);
    toggle();
    await flush();
    expect(row('API Key')).toHaveTextContent(FAILED);
  });

  it('a held key and list are not fetched again within the visit', async () => {
    render(<HelpScreen />);
    toggle();
    await flush();
    toggle();
    toggle();
    await flush();
    expect(commands.getApiKey).toHaveBeenCalledTimes(1);
    expect(commands.listModels).toHaveBeenCalledTimes(1);
    expect(row('API Key')).toHaveTextContent(shortKey(KEY));
  });

  it('a failed list is not asked for again in this visit', async () => {
    commands.listModels.mockRejectedValue({ code: 'error', message: 'gateway down' });
    render(<HelpScreen />);
    toggle();
    await flush();
    expect(within(row('支持的模型')).getByText(FAILED)).toHaveClass('note');
    toggle();
    toggle();
    await flush();
    expect(commands.listModels).toHaveBeenCalledTimes(1);
  });

  it('an empty list shows a notice and is asked for again at the next switch-on', async () => {
    commands.listModels.mockResolvedValueOnce([]);
    render(<HelpScreen />);
    toggle();
    await flush();
    expect(row('支持的模型')).toHaveTextContent('网关暂未提供可用模型');
    expect(row('支持的模型').textContent).not.toContain(LOADING);
    toggle();
    toggle();
    await flush();
    expect(commands.listModels).toHaveBeenCalledTimes(2);
    expect(row('支持的模型').querySelectorAll('.tag')).toHaveLength(3);
  });

  it.each([
    {
      name: 'answered',
      settle: (d) => d.resolve({ anything: true }),
      want: '已恢复账号登录模式，请 Cmd+Q 彻底退出 ChatGPT 后重开',
    },
    {
      name: 'answered with the export line still set',
      settle: (d) => d.resolve({ chatgpt_installed: true, codex_configured: false, env_key_set: true }),
      want: '恢复未完成：TAMRI_API_KEY 仍在 ~/.zshenv 中导出，请检查文件权限与磁盘空间后重试',
    },
    {
      name: 'rejected',
      settle: (d) => d.reject({ code: 'error', message: '没有可恢复的备份' }),
      want: '没有可恢复的备份',
    },
  ])('restore $name', async ({ settle, want }) => {
    const call = deferred();
    commands.restore.mockReturnValue(call.promise);
    render(<HelpScreen />);
    toggle();
    await flush();
    const btn = screen.getByRole('button', { name: '恢复 ChatGPT 账号模式' });
    fireEvent.click(btn);
    expect(btn).toBeDisabled();
    settle(call);
    await flush();
    expect(within(row('本地配置')).getByText(want)).toHaveClass('note');
    expect(btn).toBeEnabled();
  });

  it.each([
    { name: 'answered', settle: (d) => d.resolve({ codex_configured: false, env_key_set: false }) },
    { name: 'rejected', settle: (d) => d.reject({ code: 'io', message: '文件操作失败：No space left on device' }) },
  ])('restore $name: the current model is read again and marked', async ({ settle }) => {
    const call = deferred();
    commands.restore.mockReturnValue(call.promise);
    render(<HelpScreen />);
    toggle();
    await flush();
    const current = () => [...row('支持的模型').querySelectorAll('.tag-green')].map((t) => t.textContent);
    expect(current()).toEqual(['gpt-5 · 当前']);
    commands.getModel.mockResolvedValue('o3');
    fireEvent.click(screen.getByRole('button', { name: '恢复 ChatGPT 账号模式' }));
    await flush();
    expect(commands.getModel).toHaveBeenCalledTimes(1);
    settle(call);
    await flush();
    expect(commands.getModel).toHaveBeenCalledTimes(2);
    expect(current()).toEqual(['o3 · 当前']);
  });

  it('a slow first model read answering after the re-read does not win', async () => {
    const first = deferred();
    commands.getModel.mockReturnValueOnce(first.promise).mockResolvedValueOnce('o3');
    render(<HelpScreen />);
    toggle();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '恢复 ChatGPT 账号模式' }));
    await flush();
    first.resolve('gpt-5');
    await flush();
    expect([...row('支持的模型').querySelectorAll('.tag-green')].map((t) => t.textContent)).toEqual(['o3 · 当前']);
  });
});
