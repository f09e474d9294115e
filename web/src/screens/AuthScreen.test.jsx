import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import AuthScreen from './AuthScreen.jsx';
import { LAST_EMAIL_KEY } from '../core/lastEmail.js';
import { deferred, flush } from './test-helpers.js';

vi.mock('../commands.js', () => ({
  commands: {
    login: vi.fn(),
    register: vi.fn(),
    sendVerificationCode: vi.fn(),
    sendPasswordResetEmail: vi.fn(),
    resetPassword: vi.fn(),
    resolveUsername: vi.fn(),
  },
  openExternal: vi.fn(),
}));

const { commands } = await import('../commands.js');

const SUB = { username: 'bob', email: 'bob@qq.com' };
const exists = { code: 'username_exists', message: '用户名已存在' };

const byLabel = (t) => screen.getByLabelText(t);
const btn = (name) => screen.getByRole('button', { name });
const change = (el, value) => fireEvent.change(el, { target: { value } });

function renderAuth() {
  const onAuthed = vi.fn();
  render(<AuthScreen onAuthed={onAuthed} />);
  return onAuthed;
}

function openRegister() {
  fireEvent.click(btn('立即注册'));
}

function fillRegister({ email = 'bob@qq.com', code = ' 123456 ', password = 'Passw0rd!' } = {}) {
  change(byLabel('邮箱'), email);
  change(byLabel('邮箱验证码'), code);
  change(byLabel('密码'), password);
}

beforeEach(() => {
  localStorage.clear();
  for (const fn of Object.values(commands)) fn.mockReset();
});

afterEach(() => {
  vi.useRealTimers();
});

describe('sign-in', () => {
  it('resolves the trimmed address, then logs in with the password untouched', async () => {
    commands.resolveUsername.mockResolvedValue('bob');
    commands.login.mockResolvedValue(SUB);
    const onAuthed = renderAuth();
    change(byLabel('邮箱'), 'bob@qq.com');
    change(byLabel('密码'), ' pw with spaces ');
    fireEvent.click(btn('登录'));
    await waitFor(() => expect(onAuthed).toHaveBeenCalledWith(SUB));
    expect(commands.resolveUsername).toHaveBeenCalledWith('bob@qq.com');
    expect(commands.login).toHaveBeenCalledWith('bob', ' pw with spaces ');
    expect(localStorage.getItem(LAST_EMAIL_KEY)).toBe('bob@qq.com');
  });

  it('shows the rejection and keeps the fields', async () => {
    commands.resolveUsername.mockResolvedValue('bob');
    commands.login.mockRejectedValue({ code: 'error', message: '用户名或密码错误' });
    const onAuthed = renderAuth();
    change(byLabel('邮箱'), 'bob@qq.com');
    change(byLabel('密码'), 'x');
    fireEvent.click(btn('登录'));
    expect(await screen.findByText('用户名或密码错误')).toHaveClass('banner', 'red');
    expect(onAuthed).not.toHaveBeenCalled();
    expect(byLabel('邮箱')).toHaveValue('bob@qq.com');
    expect(byLabel('密码')).toHaveValue('x');
    expect(btn('登录')).toBeEnabled();
  });

  it('reads "请稍候…" and is disabled while busy', async () => {
    let finish;
    commands.resolveUsername.mockReturnValue(new Promise((r) => (finish = r)));
    renderAuth();
    change(byLabel('邮箱'), 'bob@qq.com');
    change(byLabel('密码'), 'x');
    fireEvent.click(btn('登录'));
    expect(await screen.findByRole('button', { name: '请稍候…' })).toBeDisabled();
    commands.login.mockRejectedValue('native bridge unavailable');
    await act(async () => finish('bob'));
    expect(await screen.findByText('native bridge unavailable')).toBeInTheDocument();
  });

  it('fills the e-mail from the last one stored', () => {
    localStorage.setItem(LAST_EMAIL_KEY, 'kept@163.com');
    renderAuth();
    expect(byLabel('邮箱')).toHaveValue('kept@163.com');
  });

  it('flags an address with a blank inside and keeps the button disabled', () => {
    renderAuth();
    change(byLabel('邮箱'), 'bo b@qq.com');
    change(byLabel('密码'), 'x');
    expect(screen.getByText('请输入合法的邮箱地址')).toBeInTheDocument();
    expect(btn('登录')).toBeDisabled();
  });

  it('Enter submits nothing', async () => {
    const user = userEvent.setup();
    renderAuth();
    await user.type(byLabel('邮箱'), 'bob@qq.com');
    await user.keyboard('{Escape}');
    await user.type(byLabel('密码'), 'Passw0rd{Enter}');
    expect(commands.resolveUsername).not.toHaveBeenCalled();
    expect(commands.login).not.toHaveBeenCalled();
    expect(document.querySelector('form')).toBeNull();
  });
});

describe('password rule per mode', () => {
  it('eight letters of both cases: fine for 登录, refused for 注册并登录', () => {
    renderAuth();
    change(byLabel('邮箱'), 'bob@qq.com');
    change(byLabel('密码'), 'abcdEFGH');
    expect(btn('登录')).toBeEnabled();
    openRegister();
    change(byLabel('邮箱验证码'), '123456');
    change(byLabel('密码'), 'abcdEFGH');
    expect(screen.getByText('密码需至少 8 位，且包含大写字母、小写字母和数字')).toBeInTheDocument();
    expect(btn('注册并登录')).toBeDisabled();
    change(byLabel('密码'), 'abcdEFG1');
    expect(btn('注册并登录')).toBeEnabled();
  });
});

describe('registration', () => {
  it('draws the user name from the e-mail until the user edits it', () => {
    renderAuth();
    openRegister();
    change(byLabel('邮箱'), 'abcdefghijklmnopqrstuvwxy@qq.com');
    expect(byLabel('用户名')).toHaveValue('abcdefghijklmnopqr');
    change(byLabel('用户名'), 'mine');
    change(byLabel('邮箱'), 'other@qq.com');
    expect(byLabel('用户名')).toHaveValue('mine');
  });

  it('an address already typed fills the user name when the form opens', () => {
    localStorage.setItem(LAST_EMAIL_KEY, 'stored@qq.com');
    renderAuth();
    openRegister();
    expect(byLabel('用户名')).toHaveValue('stored');
  });

  // Opening the form again refills the name only while it is the one last
  // drawn from an address; a numbered name from a retry stays.
  it.each([
    { name: 'a numbered name from "username_exists"', retry: true, loginEmail: null, want: 'bob1' },
    {
      name: 'a numbered name, then another address typed at sign-in',
      retry: true,
      loginEmail: 'carol@qq.com',
      want: 'bob1',
    },
    {
      name: 'a drawn name, then another address typed at sign-in',
      retry: false,
      loginEmail: 'carol@qq.com',
      want: 'carol',
    },
    { name: 'a drawn name, address unchanged', retry: false, loginEmail: null, want: 'bob' },
  ])('$name: reopening shows $want', async ({ retry, loginEmail, want }) => {
    vi.useFakeTimers();
    commands.register.mockRejectedValueOnce(exists).mockRejectedValue({ code: 'error', message: '验证码错误' });
    renderAuth();
    openRegister();
    fillRegister();
    expect(byLabel('用户名')).toHaveValue('bob');
    if (retry) {
      fireEvent.click(btn('注册并登录'));
      await flush();
      expect(byLabel('用户名')).toHaveValue('bob1');
    }
    fireEvent.click(btn('去登录'));
    if (loginEmail) change(byLabel('邮箱'), loginEmail);
    openRegister();
    expect(byLabel('用户名')).toHaveValue(want);
  });

  it.each([['   '], ['a'.repeat(21)]])('user name %j is flagged and blocks the button', (name) => {
    renderAuth();
    openRegister();
    fillRegister();
    change(byLabel('用户名'), name);
    expect(screen.getByText('用户名需为 1–20 个字符')).toBeInTheDocument();
    expect(btn('注册并登录')).toBeDisabled();
  });

  it('retries with numbered names after "username_exists", then succeeds', async () => {
    commands.register
      .mockRejectedValueOnce(exists)
      .mockRejectedValueOnce(exists)
      .mockRejectedValueOnce(exists)
      .mockResolvedValueOnce(SUB);
    const onAuthed = renderAuth();
    openRegister();
    fillRegister();
    const stem = 'abcdefghijklmnopqrst'; // 20 long: the numbered names keep 18
    change(byLabel('用户名'), `  ${stem} `);
    fireEvent.click(btn('注册并登录'));
    await waitFor(() => expect(onAuthed).toHaveBeenCalledWith(SUB));
    const names = commands.register.mock.calls.map((c) => c[0]);
    const cut = stem.slice(0, 18);
    expect(names).toEqual([stem, `${cut}1`, `${cut}2`, `${cut}3`]);
    for (const call of commands.register.mock.calls) {
      expect(call.slice(1)).toEqual(['bob@qq.com', 'Passw0rd!', '123456']);
    }
    expect(byLabel('用户名')).toHaveValue(`${cut}3`);
  });

  it('stops after 100 calls when the name always exists', async () => {
    commands.register.mockImplementation(() => Promise.reject({ code: 'username_exists', message: '用户名已被占用' }));
    const onAuthed = renderAuth();
    openRegister();
    fillRegister();
    fireEvent.click(btn('注册并登录'));
    expect(await screen.findByText('用户名已被占用')).toHaveClass('banner', 'red');
    expect(commands.register).toHaveBeenCalledTimes(100);
    expect(commands.register.mock.calls.at(-1)[0]).toBe('bob99');
    expect(byLabel('用户名')).toHaveValue('bob99');
    expect(onAuthed).not.toHaveBeenCalled();
    expect(btn('注册并登录')).toBeEnabled();
  });

  it('any other rejection ends at once', async () => {
    commands.register.mockRejectedValue({ code: 'error', message: '验证码错误' });
    renderAuth();
    openRegister();
    fillRegister();
    fireEvent.click(btn('注册并登录'));
    expect(await screen.findByText('验证码错误')).toBeInTheDocument();
    expect(commands.register).toHaveBeenCalledTimes(1);
  });

  it('counts down from 60s to 1s after the code is sent, across mode changes', async () => {
    vi.useFakeTimers();
    commands.sendVerificationCode.mockResolvedValue(null);
    renderAuth();
    openRegister();
    change(byLabel('邮箱'), ' bob@qq.com');
    const send = () => document.querySelector('.code-btn');
    expect(send()).toHaveTextContent('发送验证码');
    await act(async () => {
      fireEvent.click(send());
    });
    expect(commands.sendVerificationCode).toHaveBeenCalledWith('bob@qq.com');
    for (let s = 60; s >= 1; s -= 1) {
      expect(send()).toHaveTextContent(`${s}s`);
      expect(send()).toBeDisabled();
      if (s === 30) {
        fireEvent.click(btn('去登录'));
        fireEvent.click(btn('立即注册'));
      }
      act(() => vi.advanceTimersByTime(1000));
    }
    expect(send()).toHaveTextContent('发送验证码');
    expect(send()).toBeEnabled();
  });

  it('a failed code request shows the message and no countdown', async () => {
    commands.sendVerificationCode.mockRejectedValue({ code: 'error', message: '发送太频繁' });
    renderAuth();
    openRegister();
    change(byLabel('邮箱'), 'bob@qq.com');
    fireEvent.click(btn('发送验证码'));
    expect(await screen.findByText('发送太频繁')).toBeInTheDocument();
    expect(btn('发送验证码')).toBeEnabled();
  });

  it('switching modes clears the password and error but keeps e-mail, name and code', async () => {
    commands.register.mockRejectedValue({ code: 'error', message: '失败了' });
    renderAuth();
    openRegister();
    fillRegister();
    change(byLabel('用户名'), 'carol');
    fireEvent.click(btn('注册并登录'));
    await screen.findByText('失败了');
    fireEvent.click(btn('去登录'));
    expect(screen.queryByText('失败了')).toBeNull();
    expect(byLabel('密码')).toHaveValue('');
    openRegister();
    expect(byLabel('邮箱')).toHaveValue('bob@qq.com');
    expect(byLabel('用户名')).toHaveValue('carol');
    expect(byLabel('邮箱验证码')).toHaveValue(' 123456 ');
  });
});

describe('forgot password', () => {
  const openForgot = () => fireEvent.click(btn('忘记密码？'));
  const link = () => byLabel('重置链接');

  it.each([
    [
      'the link gives address and token when the field is empty',
      '',
      'https://gw.example/user/reset?email=link%40qq.com&token=T0K',
      ['link@qq.com', 'T0K'],
    ],
    [
      'a typed valid address wins over the link',
      'typed@163.com',
      'https://gw.example/user/reset?email=link%40qq.com&token=T0K',
      ['typed@163.com', 'T0K'],
    ],
    ['a bare token needs a typed address', 'typed@163.com', '  rawTOKEN  ', ['typed@163.com', 'rawTOKEN']],
  ])('%s', async (_name, typed, pasted, expected) => {
    commands.resetPassword.mockResolvedValue('NewPass123');
    renderAuth();
    openForgot();
    change(byLabel('邮箱'), typed);
    change(link(), pasted);
    fireEvent.click(btn('重置密码'));
    expect(await screen.findByText('NewPass123')).toHaveClass('new-pwd');
    expect(commands.resetPassword).toHaveBeenCalledWith(...expected);
  });

  it('a bare token without a typed address cannot be sent', () => {
    renderAuth();
    openForgot();
    change(byLabel('邮箱'), '');
    change(link(), 'rawTOKEN');
    expect(btn('重置密码')).toBeDisabled();
  });

  it.each([
    ['Token Expired', '重置链接已失效或已过期，请重新发送一封重置邮件（链接通常几分钟内有效）'],
    ['服务器错误', '服务器错误'],
  ])('a rejection %j shows %j', async (message, shown) => {
    commands.resetPassword.mockRejectedValue({ code: 'error', message });
    renderAuth();
    openForgot();
    change(byLabel('邮箱'), 'bob@qq.com');
    change(link(), 'tok');
    fireEvent.click(btn('重置密码'));
    expect(await screen.findByText(shown)).toHaveClass('banner', 'red');
  });

  it('sends the reset mail with the trimmed address and shows the notice', async () => {
    commands.sendPasswordResetEmail.mockResolvedValue(null);
    renderAuth();
    openForgot();
    change(byLabel('邮箱'), 'bob@qq.com');
    fireEvent.click(btn('发送重置邮件'));
    expect(await screen.findByText('重置邮件已发送，请查收邮箱，并把邮件里的整段链接粘贴到下方输入框')).toHaveClass(
      'banner',
      'green',
    );
    expect(commands.sendPasswordResetEmail).toHaveBeenCalledWith('bob@qq.com');
    expect(btn('发送重置邮件')).toBeEnabled();
  });

  it('"用新密码登录" fills the sign-in form and stores the address', async () => {
    commands.resetPassword.mockResolvedValue('Fresh9Pass');
    renderAuth();
    change(byLabel('邮箱'), 'old@qq.com');
    openForgot();
    expect(byLabel('邮箱')).toHaveValue('old@qq.com');
    change(byLabel('邮箱'), '');
    change(link(), 'https://gw.example/user/reset?email=new%40qq.com&token=abc');
    fireEvent.click(btn('重置密码'));
    await screen.findByText('Fresh9Pass');
    fireEvent.click(btn('用新密码登录'));
    expect(btn('登录')).toBeEnabled();
    expect(byLabel('邮箱')).toHaveValue('new@qq.com');
    expect(byLabel('密码')).toHaveValue('Fresh9Pass');
    expect(localStorage.getItem(LAST_EMAIL_KEY)).toBe('new@qq.com');
  });

  it('"返回登录" leaves the sign-in e-mail as it was', () => {
    renderAuth();
    change(byLabel('邮箱'), 'keep@qq.com');
    openForgot();
    change(byLabel('邮箱'), 'reset@qq.com');
    fireEvent.click(btn('返回登录'));
    expect(byLabel('邮箱')).toHaveValue('keep@qq.com');
  });
});

describe('a pending call outlives a switch of form', () => {
  it('a sign-in still running keeps registration busy and reports there', async () => {
    const login = deferred();
    commands.resolveUsername.mockResolvedValue('bob');
    commands.login.mockReturnValue(login.promise);
    const onAuthed = renderAuth();
    change(byLabel('邮箱'), 'bob@qq.com');
    change(byLabel('密码'), 'x');
    fireEvent.click(btn('登录'));
    await flush();
    openRegister();
    fillRegister();
    expect(btn('请稍候…')).toBeDisabled();
    await act(async () => login.reject({ code: 'error', message: '用户名或密码错误' }));
    expect(await screen.findByText('用户名或密码错误')).toHaveClass('banner', 'red');
    expect(btn('注册并登录')).toBeEnabled();
    expect(onAuthed).not.toHaveBeenCalled();
    expect(commands.register).not.toHaveBeenCalled();
  });

  it('a reset mail still sending stays busy when the form is opened again', async () => {
    const mail = deferred();
    commands.sendPasswordResetEmail.mockReturnValue(mail.promise);
    renderAuth();
    fireEvent.click(btn('忘记密码？'));
    change(byLabel('邮箱'), 'bob@qq.com');
    fireEvent.click(btn('发送重置邮件'));
    fireEvent.click(btn('返回登录'));
    fireEvent.click(btn('忘记密码？'));
    expect(btn('发送中…')).toBeDisabled();
    await act(async () => mail.resolve());
    expect(await screen.findByText(/重置邮件已发送/)).toHaveClass('banner', 'green');
    expect(btn('发送重置邮件')).toBeEnabled();
    expect(commands.sendPasswordResetEmail).toHaveBeenCalledTimes(1);
  });
});
