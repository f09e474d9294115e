import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import AppShell, { avatarLetter } from './AppShell.jsx';

vi.mock('./commands.js', () => ({
  commands: {
    validateSession: vi.fn(),
    logout: vi.fn(),
    configure: vi.fn(),
    resolveUsername: vi.fn(),
    login: vi.fn(),
  },
  openExternal: vi.fn(),
}));

// The screens are stand-ins that record their mounts and expose their props.
const mounts = [];
vi.mock('./screens/HomeScreen.jsx', () => ({
  default: (p) => {
    mounts.push('home');
    return (
      <div data-testid="home">
        home:{p.sub.username}
        <button type="button" onClick={() => p.goTo('help')}>
          goHelp
        </button>
        <button type="button" onClick={() => p.onSubChange({ ...p.sub, username: 'renewed' })}>
          swap
        </button>
      </div>
    );
  },
}));
vi.mock('./screens/SelfTestScreen.jsx', () => ({
  default: (p) => (
    <div data-testid="selftest">
      <button type="button" onClick={p.onSessionExpired}>
        expired
      </button>
      <button type="button" onClick={p.onGoHome}>
        back
      </button>
    </div>
  ),
}));
vi.mock('./screens/SettingsScreen.jsx', () => ({
  default: (p) => (
    <div data-testid="settings">
      {p.sub.email}
      <button type="button" onClick={p.onLogout}>
        settings-logout
      </button>
    </div>
  ),
}));
vi.mock('./screens/HelpScreen.jsx', () => ({ default: () => <div data-testid="help" /> }));

const { commands } = await import('./commands.js');

const BOB = { username: 'bob', email: 'bob@qq.com' };
const nav = (label) => screen.getByRole('button', { name: label });

beforeEach(() => {
  mounts.length = 0;
  localStorage.clear();
  for (const fn of Object.values(commands)) fn.mockReset();
  commands.logout.mockResolvedValue(null);
  commands.configure.mockResolvedValue({});
});

async function signedIn(sub = BOB) {
  commands.validateSession.mockResolvedValue(sub);
  render(<AppShell />);
  await screen.findByTestId('home');
}

describe('AppShell start', () => {
  it('shows the splash until validate_session settles', async () => {
    let answer;
    commands.validateSession.mockReturnValue(new Promise((r) => (answer = r)));
    render(<AppShell />);
    expect(screen.getByText('加载中…')).toHaveClass('splash');
    await act(async () => answer(BOB));
    expect(screen.queryByText('加载中…')).toBeNull();
    expect(screen.getByTestId('home')).toHaveTextContent('home:bob');
    expect(commands.validateSession).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['null', () => Promise.resolve(null)],
    ['a plain-string rejection', () => Promise.reject('Command validate_session not found')],
  ])('answer %s shows the sign-in screen without a message', async (_n, answer) => {
    commands.validateSession.mockImplementation(answer);
    render(<AppShell />);
    expect(await screen.findByRole('button', { name: '登录' })).toBeDisabled();
    expect(document.querySelector('.banner')).toBeNull();
  });
});

describe('profile block', () => {
  it.each([
    [{ username: 'bob', email: 'b@x.cn' }, 'B', 'bob', 'b@x.cn'],
    [{ username: '', email: 'zed@x.cn' }, 'Z', 'zed@x.cn', 'zed@x.cn'],
    [{ username: '', email: '' }, 'U', '', ''],
    [{ username: '张三', email: 'z@x.cn' }, '张', '张三', 'z@x.cn'],
    [{ username: '😀bob', email: 'e@x.cn' }, '😀', '😀bob', 'e@x.cn'],
    [{ username: '', email: '𐐨ed@x.cn' }, '𐐀', '𐐨ed@x.cn', '𐐨ed@x.cn'],
  ])('%j', async (sub, letter, name, mail) => {
    expect(avatarLetter(sub)).toBe(letter);
    await signedIn(sub);
    expect(document.querySelector('.avatar').textContent).toBe(letter);
    expect(document.querySelector('.pn').textContent).toBe(name);
    expect(document.querySelector('.pe').textContent).toBe(mail);
  });
});

describe('frame', () => {
  it('draws four tabs in order with the current one active', async () => {
    await signedIn();
    const items = [...document.querySelectorAll('.side-nav .nav-item')];
    expect(items.map((i) => i.textContent)).toEqual(['主页', '自检', '设置', '帮助']);
    expect(items.map((i) => i.classList.contains('active'))).toEqual([true, false, false, false]);
    expect(items.every((i) => i.querySelector('svg[viewBox="0 0 24 24"][width="18"]'))).toBe(true);
    fireEvent.click(nav('设置'));
    expect(screen.getByTestId('settings')).toHaveTextContent('bob@qq.com');
    expect(document.querySelector('.nav-item.active').textContent).toBe('设置');
  });

  it('a visit to another tab discards the home screen; coming back mounts it again', async () => {
    await signedIn();
    expect(mounts).toEqual(['home']);
    fireEvent.click(screen.getByText('goHelp'));
    expect(screen.getByTestId('help')).toBeInTheDocument();
    expect(screen.queryByTestId('home')).toBeNull();
    fireEvent.click(nav('主页'));
    expect(mounts).toEqual(['home', 'home']);
  });

  it('onSubChange replaces the account shown by the frame', async () => {
    await signedIn();
    fireEvent.click(screen.getByText('swap'));
    expect(document.querySelector('.pn').textContent).toBe('renewed');
    expect(screen.getByTestId('home')).toHaveTextContent('home:renewed');
  });

  it('each screen opens at the top of the content area, by a tab or by a screen', async () => {
    await signedIn();
    const content = document.querySelector('main.content');
    for (const [go, shown] of [
      [() => fireEvent.click(nav('自检')), 'selftest'],
      [() => fireEvent.click(nav('设置')), 'settings'],
      [() => fireEvent.click(nav('主页')), 'home'],
      [() => fireEvent.click(screen.getByText('goHelp')), 'help'],
    ]) {
      content.scrollTop = 90;
      go();
      expect(screen.getByTestId(shown)).toBeInTheDocument();
      expect(document.querySelector('main.content')).toBe(content);
      expect(content.scrollTop).toBe(0);
    }
    // the current tab again changes nothing, its place included
    content.scrollTop = 90;
    fireEvent.click(nav('帮助'));
    expect(content.scrollTop).toBe(90);
  });

  it('the self-test screen can go home', async () => {
    await signedIn();
    fireEvent.click(nav('自检'));
    fireEvent.click(screen.getByText('back'));
    expect(screen.getByTestId('home')).toBeInTheDocument();
  });
});

describe('sign-out and sign-in again', () => {
  it.each([
    ['the sidebar control', () => fireEvent.click(screen.getByTitle('退出登录'))],
    [
      'the settings screen',
      () => {
        fireEvent.click(nav('设置'));
        fireEvent.click(screen.getByText('settings-logout'));
      },
    ],
    [
      'an expired session in the self-test',
      () => {
        fireEvent.click(nav('自检'));
        fireEvent.click(screen.getByText('expired'));
      },
    ],
  ])('from %s, even when logout rejects; the frame then opens on home', async (_n, leave) => {
    commands.logout.mockRejectedValue({ code: 'error', message: 'io' });
    localStorage.setItem('tamri_last_email', 'bob@qq.com');
    await signedIn();
    leave();
    expect(await screen.findByRole('button', { name: '登录' })).toBeInTheDocument();
    expect(commands.logout).toHaveBeenCalledTimes(1);
    expect(screen.getByLabelText('邮箱')).toHaveValue('bob@qq.com');

    commands.resolveUsername.mockResolvedValue('bob');
    commands.login.mockResolvedValue({ username: 'bob2', email: 'bob@qq.com' });
    fireEvent.change(screen.getByLabelText('密码'), { target: { value: 'pw' } });
    fireEvent.click(screen.getByRole('button', { name: '登录' }));
    expect(await screen.findByTestId('home')).toHaveTextContent('home:bob2');
    expect(document.querySelector('.nav-item.active').textContent).toBe('主页');
    await waitFor(() => expect(commands.configure).toHaveBeenCalledTimes(1));
  });

  it('a failing background configure shows nothing', async () => {
    commands.validateSession.mockResolvedValue(null);
    commands.resolveUsername.mockResolvedValue('bob');
    commands.login.mockResolvedValue(BOB);
    commands.configure.mockRejectedValue({ code: 'error', message: 'configure broke' });
    render(<AppShell />);
    fireEvent.change(await screen.findByLabelText('邮箱'), { target: { value: 'bob@qq.com' } });
    fireEvent.change(screen.getByLabelText('密码'), { target: { value: 'pw' } });
    fireEvent.click(screen.getByRole('button', { name: '登录' }));
    await screen.findByTestId('home');
    await waitFor(() => expect(commands.configure).toHaveBeenCalled());
    expect(screen.queryByText('configure broke')).toBeNull();
  });
});
