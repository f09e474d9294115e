import { useEffect, useRef, useState } from 'react';
import { commands } from '../commands.js';
import { errorCode, shownError } from '../core/errors.js';
import { useAction } from '../core/useAction.js';
import { readLastEmail, writeLastEmail } from '../core/lastEmail.js';
import { emailPattern, isStrongPassword } from '../core/rules.js';
import {
  AUTO_USERNAME_CHARS,
  CODE_MAX_CHARS,
  CODE_RESEND_SECONDS,
  REGISTER_RETRY_LIMIT,
  isValidUsername,
  parseResetLink,
  resetErrorText,
  usernameFromEmail,
} from '../core/authRules.js';
import EmailInput from '../components/EmailInput.jsx';
import PasswordInput from '../components/PasswordInput.jsx';
import WordMark from '../components/WordMark.jsx';

const BAD_EMAIL = '请输入合法的邮箱地址';
const RESET_SENT = '重置邮件已发送，请查收邮箱，并把邮件里的整段链接粘贴到下方输入框';

export default function AuthScreen({ onAuthed }) {
  const [mode, setMode] = useState('login');
  const [email, setEmail] = useState(readLastEmail);
  const [username, setUsername] = useState('');
  const [usernameEdited, setUsernameEdited] = useState(false);
  // The name last drawn from an address; a numbered name from a retry is
  // not one, so it survives switching modes.
  const drawnName = useRef('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const submit = useAction();
  // The code request reports on the form's one error line.
  const codeCall = useAction({ line: [submit.error, submit.setError] });
  const { busy, error, setError } = submit;
  const sendingCode = codeCall.busy;
  const [countdown, setCountdown] = useState(0);
  const [resetEmail, setResetEmail] = useState(readLastEmail);
  const [resetLink, setResetLink] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [resetNotice, setResetNotice] = useState('');
  const [resetError, setResetError] = useState('');
  const resetMailCall = useAction({ line: [resetError, setResetError] });
  const resetCall = useAction({ line: [resetError, setResetError], errorText: (e) => resetErrorText(shownError(e)) });
  const sendingReset = resetMailCall.busy;
  const resetting = resetCall.busy;

  // One 1 s step at a time; unmounting cancels the pending step.
  useEffect(() => {
    if (countdown <= 0) return undefined;
    const t = setTimeout(() => setCountdown((c) => Math.max(c - 1, 0)), 1000);
    return () => clearTimeout(t);
  }, [countdown]);

  const emailValid = emailPattern(email);
  const usernameValid = isValidUsername(username);
  const passwordOk = mode === 'login' ? password !== '' : isStrongPassword(password);
  const codePresent = code.trim() !== '';
  const canSubmit = emailValid && passwordOk && !busy && (mode !== 'register' || (usernameValid && codePresent));
  const canSendCode = emailValid && !sendingCode && countdown === 0;

  const parsed = parseResetLink(resetLink);
  const resetAddress = emailPattern(resetEmail) ? resetEmail.trim() : parsed.email.trim();
  const canReset = emailPattern(resetAddress) && parsed.token !== '' && !resetting;
  const canSendReset = emailPattern(resetEmail) && !sendingReset;

  const onLoginEmail = (v) => {
    setEmail(v);
    writeLastEmail(v);
  };
  const drawName = (address) => {
    const name = usernameFromEmail(address);
    drawnName.current = name;
    setUsername(name);
  };
  const onRegisterEmail = (v) => {
    setEmail(v);
    writeLastEmail(v);
    if (!usernameEdited) drawName(v);
  };

  const switchLoginRegister = (m) => {
    setMode(m);
    setError('');
    setPassword('');
    // An address already in the form fills the name too, as the note promises,
    // unless the field holds a name that did not come from an address.
    if (m === 'register' && !usernameEdited && (username === '' || username === drawnName.current)) drawName(email);
  };
  const openForgot = () => {
    setMode('forgot');
    setError('');
    setResetEmail(readLastEmail());
    setResetLink('');
    setNewPassword('');
    setResetNotice('');
    setResetError('');
  };
  const clearReset = () => {
    setResetEmail('');
    setResetLink('');
    setNewPassword('');
    setResetNotice('');
    setResetError('');
    setError('');
  };
  const backToLogin = () => {
    setMode('login');
    clearReset();
  };
  const loginWithNewPassword = () => {
    setEmail(resetAddress);
    writeLastEmail(resetAddress);
    setPassword(newPassword);
    setMode('login');
    clearReset();
  };

  const sendCode = () => {
    if (!canSendCode) return;
    codeCall.run(async () => {
      await commands.sendVerificationCode(email.trim());
      setCountdown(CODE_RESEND_SECONDS);
    });
  };

  const signIn = () => {
    if (!canSubmit) return;
    submit.run(async () => {
      const name = await commands.resolveUsername(email.trim());
      const sub = await commands.login(name, password);
      onAuthed(sub);
    });
  };

  const registerAndSignIn = () => {
    if (!canSubmit) return;
    const stem = username.trim();
    submit.run(async () => {
      let name = stem;
      for (let retries = 0; ;) {
        try {
          onAuthed(await commands.register(name, email.trim(), password, code.trim()));
          return;
        } catch (e) {
          if (errorCode(e) !== 'username_exists' || retries >= REGISTER_RETRY_LIMIT) throw e;
          retries += 1;
          name = stem.slice(0, AUTO_USERNAME_CHARS) + String(retries);
          setUsername(name);
        }
      }
    });
  };

  const sendReset = () => {
    if (!canSendReset) return;
    resetMailCall.run(async () => {
      setResetNotice('');
      await commands.sendPasswordResetEmail(resetEmail.trim());
      setResetNotice(RESET_SENT);
    });
  };

  const doReset = () => {
    if (!canReset) return;
    resetCall.run(async () => {
      const pw = await commands.resetPassword(resetAddress, parsed.token);
      setNewPassword(typeof pw === 'string' ? pw : String(pw ?? ''));
    });
  };

  const emailError = (v) => (v !== '' && !emailPattern(v) ? <div className="err-msg">{BAD_EMAIL}</div> : null);

  let form;
  if (mode === 'login') {
    form = (
      <div className="auth-login">
        <div className="field">
          <label htmlFor="auth-email">邮箱</label>
          <EmailInput
            id="auth-email"
            value={email}
            onChange={onLoginEmail}
            placeholder="注册时填写的邮箱"
            autoComplete="email"
          />
          {emailError(email)}
        </div>
        <div className="field">
          <label htmlFor="auth-password">密码</label>
          <PasswordInput id="auth-password" value={password} onChange={setPassword} placeholder="请输入密码" />
          <div className="forgot-line">
            <button type="button" className="switch-link" onClick={openForgot}>
              忘记密码？
            </button>
          </div>
        </div>
        {error && <div className="banner red">{error}</div>}
        <button type="button" className="btn btn-primary btn-block" disabled={!canSubmit} onClick={signIn}>
          {busy ? '请稍候…' : '登录'}
        </button>
        <div className="note switch-note">
          还没有账号？
          <button type="button" className="switch-link" onClick={() => switchLoginRegister('register')}>
            立即注册
          </button>
        </div>
      </div>
    );
  } else if (mode === 'register') {
    const usernameBad = username !== '' && !usernameValid;
    const passwordBad = password !== '' && !isStrongPassword(password);
    form = (
      <div className="auth-register">
        <div className="field">
          <label htmlFor="auth-email">邮箱</label>
          <EmailInput
            id="auth-email"
            value={email}
            onChange={onRegisterEmail}
            placeholder="name@example.com"
            autoComplete="email"
          />
          {emailError(email)}
        </div>
        <div className="field">
          <label htmlFor="auth-username">用户名</label>
          <input
            id="auth-username"
            type="text"
            value={username}
            placeholder="自动生成，可修改"
            autoComplete="username"
            onChange={(e) => {
              setUsername(e.target.value);
              setUsernameEdited(true);
            }}
          />
          {usernameBad && <div className="err-msg">用户名需为 1–20 个字符</div>}
          <div className="note">用户名自动用邮箱前缀生成，重复会自动加数字</div>
        </div>
        <div className="field">
          <label htmlFor="auth-code">邮箱验证码</label>
          <div className="row">
            <input
              id="auth-code"
              type="text"
              value={code}
              placeholder="6 位验证码"
              autoComplete="one-time-code"
              maxLength={CODE_MAX_CHARS}
              onChange={(e) => setCode(e.target.value)}
            />
            <button type="button" className="code-btn" disabled={!canSendCode} onClick={sendCode}>
              {countdown > 0 ? `${countdown}s` : sendingCode ? '发送中…' : '发送验证码'}
            </button>
          </div>
          <div className="note">验证码会发送到上方填写的邮箱</div>
        </div>
        <div className="field">
          <label htmlFor="auth-password">密码</label>
          <PasswordInput
            id="auth-password"
            value={password}
            onChange={setPassword}
            placeholder="至少 8 位，含大写 + 小写 + 数字"
          />
          {passwordBad && <div className="err-msg">密码需至少 8 位，且包含大写字母、小写字母和数字</div>}
        </div>
        {error && <div className="banner red">{error}</div>}
        <button type="button" className="btn btn-primary btn-block" disabled={!canSubmit} onClick={registerAndSignIn}>
          {busy ? '请稍候…' : '注册并登录'}
        </button>
        <div className="note switch-note">
          已有账号？
          <button type="button" className="switch-link" onClick={() => switchLoginRegister('login')}>
            去登录
          </button>
        </div>
      </div>
    );
  } else {
    form = (
      <div className="auth-forgot">
        <div className="field">
          <label htmlFor="auth-reset-email">邮箱</label>
          <EmailInput
            id="auth-reset-email"
            value={resetEmail}
            onChange={(v) => {
              setResetEmail(v);
              writeLastEmail(v);
            }}
            placeholder="注册时填写的邮箱"
            autoComplete="email"
          />
          {emailError(resetEmail)}
        </div>
        <button type="button" className="btn btn-primary btn-block" disabled={!canSendReset} onClick={sendReset}>
          {sendingReset ? '发送中…' : '发送重置邮件'}
        </button>
        {resetNotice && <div className="banner green">{resetNotice}</div>}
        <div className="field reset-link-field">
          <label htmlFor="auth-reset-link">重置链接</label>
          <input
            id="auth-reset-link"
            type="text"
            value={resetLink}
            placeholder="粘贴邮件里的整段链接"
            autoComplete="off"
            onChange={(e) => setResetLink(e.target.value)}
          />
          <div className="note">
            复制邮件里的整段链接粘贴到这里（形如 …/user/reset?email=…&amp;token=…），会自动识别； 只粘贴 token
            那串字符也可以
          </div>
        </div>
        <button type="button" className="btn btn-primary btn-block" disabled={!canReset} onClick={doReset}>
          {resetting ? '重置中…' : '重置密码'}
        </button>
        {resetError && <div className="banner red">{resetError}</div>}
        {newPassword && (
          <div className="banner green col">
            <div>密码已重置，你的新密码是：</div>
            <div className="new-pwd selectable">{newPassword}</div>
            <div className="note">请复制并妥善保存，登录后可在「设置」里改成自己好记的密码</div>
          </div>
        )}
        {newPassword ? (
          <button type="button" className="btn btn-primary btn-block" onClick={loginWithNewPassword}>
            用新密码登录
          </button>
        ) : (
          <div className="note switch-note">
            <button type="button" className="switch-link" onClick={backToLogin}>
              返回登录
            </button>
          </div>
        )}
      </div>
    );
  }

  return (
    <div className="auth">
      <div className="brand">
        <div className="biglogo">
          <WordMark mainSize={46} proSize={24} />
        </div>
        <p>免 VPN · 免 key，装上就能用 ChatGPT / Claude Code</p>
      </div>
      <div className="panel">{form}</div>
    </div>
  );
}
