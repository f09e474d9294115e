import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { commands } from '../commands.js';
import SelfTestScreen from './SelfTestScreen.jsx';
import { advance, deferred, flush } from './test-helpers.js';

vi.mock('../commands.js', () => ({
  commands: { selfTest: vi.fn(), fixAll: vi.fn() },
  openExternal: vi.fn(),
}));

const LABELS = ['ChatGPT 桌面版', 'Codex 配置', '环境变量', '网关连通', 'API Key', '额度', '模型'];

// A report with the given ids failing.
function report(failing = [], extra = {}) {
  return {
    all_ok: failing.length === 0,
    session_expired: false,
    items: LABELS.map((label, i) => ({
      id: i + 1,
      ok: !failing.includes(i + 1),
      label,
      detail: `详情 ${i + 1}`,
      fix: 'ignored',
    })),
    ...extra,
  };
}

function renderScreen() {
  const onSessionExpired = vi.fn();
  const onGoHome = vi.fn();
  const view = render(<SelfTestScreen onSessionExpired={onSessionExpired} onGoHome={onGoHome} />);
  return { ...view, onSessionExpired, onGoHome };
}

const rows = (container) => [...container.querySelectorAll('.check')];
const fixBtn = () => screen.getByRole('button', { name: /一键修复|修复中…/ });
const testBtn = () => screen.getByRole('button', { name: /重新检测|检测中…/ });

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
});
afterEach(() => vi.useRealTimers());

describe('SelfTestScreen', () => {
  it('first entry: checking note, no tag or rows, both buttons disabled', async () => {
    const call = deferred();
    commands.selfTest.mockReturnValue(call.promise);
    const { container } = renderScreen();
    expect(screen.getByText('自检')).toHaveClass('page-title');
    expect(screen.getByText('7 项检查 · 逐项打勾/打叉 · 给可执行修复建议')).toHaveClass('page-sub');
    expect(screen.getByText('正在检测…')).toHaveClass('note');
    expect(container.querySelector('.tag')).toBeNull();
    expect(rows(container)).toHaveLength(0);
    expect(fixBtn()).toBeDisabled();
    expect(testBtn()).toBeDisabled();
    expect(testBtn()).toHaveTextContent('检测中…');
    expect(commands.selfTest).toHaveBeenCalledTimes(1);

    call.resolve(report());
    await flush();
    expect(screen.queryByText('正在检测…')).toBeNull();
    expect(fixBtn()).toBeEnabled();
    expect(testBtn()).toHaveTextContent('重新检测');
  });

  it('all passing: 7/7, ticks and 通过 everywhere, no row buttons', async () => {
    commands.selfTest.mockResolvedValue(report());
    const { container } = renderScreen();
    await flush();
    expect(screen.getByText('7/7 通过')).toHaveClass('tag', 'tag-gray');
    const all = rows(container);
    expect(all.map((r) => r.querySelector('.txt b').textContent)).toEqual(LABELS);
    for (const r of all) {
      expect(r.querySelector('.dot')).toHaveClass('ok');
      expect(r.querySelector('.dot')).toHaveTextContent('✓');
      expect(within(r).getByText('通过')).toHaveClass('tag-green');
      expect(within(r).queryByRole('button')).toBeNull();
    }
  });

  const failCases = [
    { failing: [1], button: { 1: '去安装' }, tag: '6/7 通过' },
    { failing: [6], button: { 6: '去充值' }, tag: '6/7 通过' },
    { failing: [2, 3], button: {}, tag: '5/7 通过' },
    { failing: [1, 4, 5, 6, 7], button: { 1: '去安装', 6: '去充值' }, tag: '2/7 通过' },
  ];

  it.each(failCases)('failing $failing', async ({ failing, button, tag }) => {
    commands.selfTest.mockResolvedValue(report(failing));
    const { container, onGoHome } = renderScreen();
    await flush();
    expect(screen.getByText(tag)).toBeInTheDocument();
    rows(container).forEach((r, i) => {
      const id = i + 1;
      const ok = !failing.includes(id);
      expect(r.querySelector('.dot')).toHaveClass(ok ? 'ok' : 'no');
      expect(r.querySelector('.dot')).toHaveTextContent(ok ? '✓' : '✕');
      expect(within(r).getByText(`详情 ${id}`)).toBeInTheDocument();
      const t = within(r).getByText(ok ? '通过' : '未通过');
      expect(t).toHaveClass(ok ? 'tag-green' : 'tag-red');
      const buttons = within(r).queryAllByRole('button');
      expect(buttons.map((b) => b.textContent)).toEqual(button[id] ? [button[id]] : []);
    });
    for (const label of Object.values(button)) {
      fireEvent.click(screen.getByRole('button', { name: label }));
    }
    expect(onGoHome).toHaveBeenCalledTimes(Object.keys(button).length);
  });

  it('expired login: banner with 重新登录 above the rows', async () => {
    commands.selfTest.mockResolvedValue(report([5, 6, 7], { session_expired: true }));
    const { container, onSessionExpired } = renderScreen();
    await flush();
    const banner = screen.getByText('登录已过期（网关登录态约 15 分钟有效），请重新登录后再检测。').closest('.banner');
    expect(banner).toHaveClass('red');
    expect(banner.compareDocumentPosition(rows(container)[0]) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    fireEvent.click(within(banner).getByRole('button', { name: '重新登录' }));
    expect(onSessionExpired).toHaveBeenCalledTimes(1);
  });

  it('fix-all replaces the report and shows its toast for 3 s even when checks still fail', async () => {
    commands.selfTest.mockResolvedValue(report([2, 3, 6]));
    const fix = deferred();
    commands.fixAll.mockReturnValue(fix.promise);
    renderScreen();
    await flush();
    fireEvent.click(fixBtn());
    expect(fixBtn()).toHaveTextContent('修复中…');
    expect(fixBtn()).toBeDisabled();
    expect(testBtn()).toBeEnabled();
    fix.resolve(report([6]));
    await flush();
    expect(screen.getByText('6/7 通过')).toBeInTheDocument();
    expect(screen.getByText('修复完成，请退出并重新打开 ChatGPT')).toHaveClass('toast');
    await advance(3000);
    expect(screen.queryByText('修复完成，请退出并重新打开 ChatGPT')).toBeNull();
  });

  it('a fix answered after the tab was left starts no toast', async () => {
    commands.selfTest.mockResolvedValue(report([2]));
    const fix = deferred();
    commands.fixAll.mockReturnValue(fix.promise);
    const { unmount } = renderScreen();
    await flush();
    fireEvent.click(fixBtn());
    unmount();
    await flush();
    const before = vi.getTimerCount();
    fix.resolve(report());
    await flush();
    expect(vi.getTimerCount()).toBe(before);
  });

  it('a rejected run keeps the report under a red banner; the next run clears it', async () => {
    commands.selfTest.mockResolvedValueOnce(report([4]));
    commands.selfTest.mockRejectedValueOnce({ code: 'error', message: '自检失败' });
    const again = deferred();
    commands.selfTest.mockReturnValueOnce(again.promise);
    const { container } = renderScreen();
    await flush();
    fireEvent.click(testBtn());
    await flush();
    expect(screen.getByText('自检失败')).toHaveClass('banner', 'red');
    expect(rows(container)).toHaveLength(7);
    fireEvent.click(testBtn());
    expect(screen.queryByText('自检失败')).toBeNull();
    expect(rows(container)).toHaveLength(7); // the held report stays during a re-run
    expect(screen.queryByText('正在检测…')).toBeNull();
    again.resolve(report());
    await flush();
    expect(screen.getByText('7/7 通过')).toBeInTheDocument();
  });

  it('a rejected fix shows errorMessage and no toast', async () => {
    commands.selfTest.mockResolvedValue(report([2]));
    commands.fixAll.mockRejectedValue('fix_all: unknown command');
    const { container } = renderScreen();
    await flush();
    fireEvent.click(fixBtn());
    await flush();
    expect(screen.getByText('fix_all: unknown command')).toHaveClass('banner', 'red');
    expect(container.querySelector('.toast')).toBeNull();
    expect(screen.getByText('6/7 通过')).toBeInTheDocument();
  });

  it("a re-run during a fix that answers first: the fix's later answer is the report shown", async () => {
    commands.selfTest.mockResolvedValueOnce(report([2, 3]));
    const fix = deferred();
    const rerun = deferred();
    commands.fixAll.mockReturnValue(fix.promise);
    commands.selfTest.mockReturnValueOnce(rerun.promise);
    renderScreen();
    await flush();
    fireEvent.click(fixBtn());
    fireEvent.click(testBtn());
    rerun.resolve(report([2, 3, 4]));
    await flush();
    expect(screen.getByText('4/7 通过')).toBeInTheDocument();
    fix.resolve(report());
    await flush();
    expect(screen.getByText('7/7 通过')).toBeInTheDocument();
    expect(screen.getByText('修复完成，请退出并重新打开 ChatGPT')).toBeInTheDocument();
  });

  it("a re-run begun before the fix answered does not replace the fix's report; one begun after does", async () => {
    commands.selfTest.mockResolvedValueOnce(report([2, 3]));
    const fix = deferred();
    const stale = deferred();
    commands.fixAll.mockReturnValue(fix.promise);
    commands.selfTest.mockReturnValueOnce(stale.promise).mockResolvedValueOnce(report([4]));
    renderScreen();
    await flush();
    fireEvent.click(fixBtn());
    fireEvent.click(testBtn());
    fix.resolve(report());
    await flush();
    expect(screen.getByText('7/7 通过')).toBeInTheDocument();
    stale.resolve(report([2, 3]));
    await flush();
    expect(screen.getByText('7/7 通过')).toBeInTheDocument();
    expect(testBtn()).toBeEnabled();
    fireEvent.click(testBtn());
    await flush();
    expect(screen.getByText('6/7 通过')).toBeInTheDocument();
  });
});
