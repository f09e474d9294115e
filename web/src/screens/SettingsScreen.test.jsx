import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { commands, openExternal } from '../commands.js';
import { supportEmail } from '../settings.js';
import SettingsScreen, { passwordProblem } from './SettingsScreen.jsx';
import { advance, deferred, flush } from './test-helpers.js';

vi.mock('../commands.js', () => ({
  commands: { checkUpdate: vi.fn(), changePassword: vi.fn() },
  openExternal: vi.fn(),
}));

const sub = { username: 'bob', email: 'bob@example.com' };
const info = (over) => ({
  current_version: '0.0.3',
  latest_version: '0.0.3',
  has_update: false,
  notes: '',
  download_url: '',
  ...over,
});

function renderSettings(props = {}) {
  const onLogout = vi.fn();
  const view = render(<SettingsScreen sub={sub} onLogout={onLogout} {...props} />);
  return { ...view, onLogout };
}

const row = (container, k) =>
  [...container.querySelectorAll('.item')].find((el) => el.querySelector('.k')?.textContent === k) ?? null;

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
  commands.checkUpdate.mockResolvedValue(info());
});
afterEach(() => vi.useRealTimers());

describe('personal panel', () => {
  it.each([
    { username: 'bob', shown: 'bob' },
    { username: '', shown: '未设置' },
  ])('nickname "$username" reads $shown', async ({ username, shown }) => {
    const { container } = renderSettings({ sub: { username, email: 'a@b.co' } });
    await flush();
    expect(row(container, '邮箱').querySelector('.v')).toHaveTextContent('a@b.co');
    expect(row(container, '昵称').querySelector('.v')).toHaveTextContent(shown);
    expect(row(container, '客服').querySelector('.v')).toHaveTextContent(supportEmail);
    expect(row(container, '客服').querySelector('a')).toBeNull();
  });
});

describe('version panel', () => {
  const cases = [
    {
      name: 'up to date',
      answer: info(),
      version: 'v0.0.3',
      latest: true,
      update: null,
    },
    {
      name: 'newer version with download and notes',
      answer: info({
        latest_version: '0.1.0',
        has_update: true,
        notes: '修复若干问题',
        download_url: 'https://dl.example/t.dmg',
      }),
      version: 'v0.0.3',
      latest: false,
      update: { tag: ['有新版本 v0.1.0', 'tag-yellow'], buttons: ['前往下载'] },
      notes: '修复若干问题',
    },
    {
      name: 'newer version without download or notes',
      answer: info({ latest_version: '0.1.0', has_update: true }),
      version: 'v0.0.3',
      latest: false,
      update: { tag: ['有新版本 v0.1.0', 'tag-yellow'], buttons: [] },
    },
    {
      name: 'check failed on the native side',
      answer: info({ latest_version: '' }),
      version: 'v0.0.3',
      latest: false,
      update: { tag: ['暂无法检查', 'tag-gray'], buttons: ['检查更新'] },
    },
  ];

  it.each(cases)('$name', async ({ answer, version, latest, update, notes }) => {
    commands.checkUpdate.mockResolvedValue(answer);
    const { container } = renderSettings();
    await flush();
    const current = row(container, '当前版本');
    expect(current).toHaveTextContent(version);
    expect(within(current).queryByText('已是最新') !== null).toBe(latest);
    const upd = row(container, '更新');
    if (!update) {
      expect(upd).toBeNull();
    } else {
      expect(within(upd).getByText(update.tag[0])).toHaveClass('tag', update.tag[1]);
      expect(
        within(upd)
          .queryAllByRole('button')
          .map((b) => b.textContent),
      ).toEqual(update.buttons);
    }
    const yellow = container.querySelector('.banner.yellow');
    if (notes) expect(yellow).toHaveTextContent(notes);
    else expect(yellow).toBeNull();
    expect(container.querySelector('.banner.gray')).toBeNull(); // only a manual check writes a message
  });

  it('前往下载 hands the download address to the link opener', async () => {
    commands.checkUpdate.mockResolvedValue(cases[1].answer);
    renderSettings();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '前往下载' }));
    expect(openExternal).toHaveBeenCalledWith('https://dl.example/t.dmg');
  });

  it('while the entry check runs: v… and 检查中…', () => {
    commands.checkUpdate.mockReturnValue(new Promise(() => {}));
    const { container } = renderSettings();
    expect(row(container, '当前版本')).toHaveTextContent('v…');
    expect(within(row(container, '更新')).getByText('检查中…')).toHaveClass('tag-gray');
    expect(within(row(container, '更新')).queryByRole('button')).toBeNull();
  });

  it('a rejected entry check still offers a manual check', async () => {
    commands.checkUpdate.mockRejectedValueOnce('native bridge unavailable');
    const { container } = renderSettings();
    await flush();
    expect(within(row(container, '更新')).getByText('暂无法检查')).toBeInTheDocument();
    expect(container.querySelector('.banner')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '检查更新' }));
    await flush();
    expect(row(container, '更新')).toBeNull();
    expect(screen.getByText('已是最新')).toBeInTheDocument();
  });

  const manualCases = [
    {
      name: 'answers without a version',
      settle: (d) => d.resolve(info({ latest_version: '' })),
      message: '暂时无法检查更新，请稍后重试',
    },
    {
      name: 'is rejected',
      settle: (d) => d.reject({ code: 'error', message: 'x' }),
      message: '检查更新失败，请稍后重试',
    },
  ];

  it.each(manualCases)('manual check that $name', async ({ settle, message }) => {
    commands.checkUpdate.mockResolvedValueOnce(info({ latest_version: '' }));
    const call = deferred();
    commands.checkUpdate.mockReturnValueOnce(call.promise);
    renderSettings();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '检查更新' }));
    expect(screen.getByRole('button', { name: '检查中…' })).toBeDisabled();
    settle(call);
    await flush();
    expect(screen.getByText(message)).toHaveClass('banner', 'gray');
    expect(screen.getByRole('button', { name: '检查更新' })).toBeEnabled();
  });

  it('a manual check that finds an update replaces the info and leaves no message', async () => {
    commands.checkUpdate.mockResolvedValueOnce(info({ latest_version: '' }));
    commands.checkUpdate.mockResolvedValueOnce(info({ latest_version: '0.2.0', has_update: true }));
    const { container } = renderSettings();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '检查更新' }));
    await flush();
    expect(screen.getByText('有新版本 v0.2.0')).toBeInTheDocument();
    expect(container.querySelector('.banner.gray')).toBeNull();
  });
});

describe('password form', () => {
  const fields = () => ({
    old: screen.getByPlaceholderText('请输入原密码'),
    next: screen.getByPlaceholderText('至少 8 位，含大写 + 小写 + 数字'),
    confirm: screen.getByPlaceholderText('再次输入新密码'),
  });
  const fill = (o, n, c) => {
    const f = fields();
    fireEvent.change(f.old, { target: { value: o } });
    fireEvent.change(f.next, { target: { value: n } });
    fireEvent.change(f.confirm, { target: { value: c } });
  };
  const open = () => fireEvent.click(screen.getByRole('button', { name: '修改密码' }));
  const submit = () => screen.getByRole('button', { name: /确认修改|提交中…/ });

  const STRENGTH = '新密码需至少 8 位，且包含大写字母、小写字母和数字';
  const checks = [
    { old: '', next: 'Abcdefg1', confirm: 'Abcdefg1', want: '请输入原密码' },
    { old: '', next: 'abc', confirm: 'x', want: '请输入原密码' },
    { old: 'Old1', next: 'abcdefgh', confirm: 'abcdefgh', want: STRENGTH },
    { old: 'Old1', next: 'ABCDEFGH', confirm: 'ABCDEFGH', want: STRENGTH },
    { old: 'Old1', next: 'Abcdefgh', confirm: 'Abcdefgh', want: STRENGTH },
    { old: 'Old1', next: 'Abcde1', confirm: 'Abcde1', want: STRENGTH },
    { old: 'Old1', next: 'Abcdefg1', confirm: 'Abcdefg2', want: '两次输入的新密码不一致' },
    { old: 'Old1', next: 'Abcdefg1', confirm: 'Abcdefg1 ', want: '两次输入的新密码不一致' },
    { old: 'Old1', next: 'Abcdefg1', confirm: 'Abcdefg1', want: '' },
  ];

  it.each(checks)('checks: "$old" / "$next" / "$confirm"', ({ old, next, confirm, want }) => {
    expect(passwordProblem(old, next, confirm)).toBe(want);
  });

  it.each(checks.filter((c) => c.old !== '' && c.want !== ''))(
    'form shows "$want" and sends nothing',
    async ({ old, next, confirm, want }) => {
      renderSettings();
      open();
      fill(old, next, confirm);
      fireEvent.click(submit());
      expect(screen.getByText(want)).toHaveClass('banner', 'gray');
      expect(commands.changePassword).not.toHaveBeenCalled();
    },
  );

  it('submit stays disabled while any field is empty', () => {
    renderSettings();
    open();
    for (const [o, n, c] of [
      ['', 'a', 'a'],
      ['a', '', 'a'],
      ['a', 'a', ''],
      ['', '', ''],
    ]) {
      fill(o, n, c);
      expect(submit()).toBeDisabled();
    }
    fill('a', 'a', 'a');
    expect(submit()).toBeEnabled();
  });

  it.each([
    ['原密码', '请输入原密码'],
    ['新密码', '至少 8 位，含大写 + 小写 + 数字'],
    ['确认新密码', '再次输入新密码'],
  ])('the label %s names its field', (label, placeholder) => {
    renderSettings();
    open();
    expect(screen.getByLabelText(label)).toBe(screen.getByPlaceholderText(placeholder));
  });

  it('after a change the form stays disabled until the sign-out', async () => {
    commands.changePassword.mockResolvedValueOnce(null);
    commands.changePassword.mockRejectedValue({ code: 'error', message: '原密码错误' });
    const { onLogout } = renderSettings();
    open();
    fill('Old0Password', 'New0Password', 'New0Password');
    fireEvent.click(submit());
    await flush();
    await advance(600);
    expect(submit()).toHaveTextContent('确认修改');
    expect(submit()).toBeDisabled();
    for (const f of Object.values(fields())) expect(f).toBeDisabled();
    fireEvent.click(submit());
    await flush();
    expect(commands.changePassword).toHaveBeenCalledTimes(1);
    expect(screen.getByText('密码修改成功，请重新登录')).toHaveClass('banner', 'gray');
    await advance(600);
    expect(onLogout).toHaveBeenCalledTimes(1);
  });

  it('closing the form keeps what was typed', () => {
    renderSettings();
    open();
    fill('old pass', 'New12345', 'New12345');
    fireEvent.click(screen.getByRole('button', { name: '收起' }));
    expect(screen.queryByPlaceholderText('请输入原密码')).toBeNull();
    open();
    expect(fields().old).toHaveValue('old pass');
    expect(fields().confirm).toHaveValue('New12345');
  });

  it('a change sends the passwords as typed and signs out 1.2 s later, even after leaving', async () => {
    const call = deferred();
    commands.changePassword.mockReturnValue(call.promise);
    const { onLogout, unmount } = renderSettings();
    open();
    fill(' old pass ', 'New12345 ', 'New12345 ');
    fireEvent.click(submit());
    expect(commands.changePassword).toHaveBeenCalledWith(' old pass ', 'New12345 ');
    expect(submit()).toHaveTextContent('提交中…');
    expect(submit()).toBeDisabled();
    call.resolve(null);
    await flush();
    expect(screen.getByText('密码修改成功，请重新登录')).toHaveClass('banner', 'gray');
    await advance(1199);
    expect(onLogout).not.toHaveBeenCalled();
    unmount();
    await advance(1);
    expect(onLogout).toHaveBeenCalledTimes(1);
  });

  it('a rejected change shows errorMessage and does not sign out', async () => {
    commands.changePassword.mockRejectedValue({ code: 'error', message: '原密码错误' });
    const { onLogout } = renderSettings();
    open();
    fill('wrong', 'New12345', 'New12345');
    fireEvent.click(submit());
    await flush();
    expect(screen.getByText('原密码错误')).toHaveClass('banner', 'gray');
    expect(submit()).toBeEnabled();
    await advance(5000);
    expect(onLogout).not.toHaveBeenCalled();
  });
});
