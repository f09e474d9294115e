import { useEffect, useRef, useState } from 'react';
import { commands } from '../../commands.js';
import { errorCode } from '../../core/errors.js';
import { useAction } from '../../core/useAction.js';
import { emailPattern, isStrongPassword } from '../../core/rules.js';
import {
  AUTO_USERNAME_CHARS,
  CODE_MAX_CHARS,
  CODE_RESEND_SECONDS,
  REGISTER_RETRY_LIMIT,
  isValidUsername,
  usernameFromEmail,
} from '../../core/authRules.js';
import EmailInput from '../../components/EmailInput.jsx';
import PasswordInput from '../../components/PasswordInput.jsx';
import EmailProblem from './EmailProblem.jsx';

// What the form keeps while the user visits the other modes: the name, the
// code and its resend countdown. The code request reports on the line of
// the form's submit.
export function useRegisterState(submit) {
  const [username, setUsername] = useState('');
  const [usernameEdited, setUsernameEdited] = useState(false);
  // The name last drawn from an address; a numbered name from a retry is
  // not one, so it survives switching modes.
  const drawnName = useRef('');
  const [code, setCode] = useState('');
  const [countdown, setCountdown] = useState(0);
  const codeCall = useAction({ line: [submit.error, submit.setError] });

  // One 1 s step at a time; unmounting cancels the pending step.
  useEffect(() => {
    if (countdown <= 0) return undefined;
    const t = setTimeout(() => setCountdown((c) => Math.max(c - 1, 0)), 1000);
    return () => clearTimeout(t);
  }, [countdown]);

  const drawName = (address) => {
    const name = usernameFromEmail(address);
    drawnName.current = name;
    setUsername(name);
  };

  return {
    username,
    setUsername,
    code,
    setCode,
    countdown,
    setCountdown,
    codeCall,
    editName: (v) => {
      setUsername(v);
      setUsernameEdited(true);
    },
    followEmail: (address) => {
      if (!usernameEdited) drawName(address);
    },
    // An address already in the form fills the name too, as the note promises,
    // unless the field holds a name that did not come from an address.
    fillOnOpen: (address) => {
      if (!usernameEdited && (username === '' || username === drawnName.current)) drawName(address);
    },
  };
}

export default function RegisterForm({ email, onEmail, password, onPassword, submit, state, onAuthed, onLogin }) {
  const { username, code, countdown, codeCall } = state;
  const emailValid = emailPattern(email);
  const usernameValid = isValidUsername(username);
  const canSubmit = emailValid && isStrongPassword(password) && !submit.busy && usernameValid && code.trim() !== '';
  const canSendCode = emailValid && !codeCall.busy && countdown === 0;
  const usernameBad = username !== '' && !usernameValid;
  const passwordBad = password !== '' && !isStrongPassword(password);

  const sendCode = () => {
    if (!canSendCode) return;
    codeCall.run(async () => {
      await commands.sendVerificationCode(email.trim());
      state.setCountdown(CODE_RESEND_SECONDS);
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
          state.setUsername(name);
        }
      }
    });
  };

  return (
    <div className="auth-register">
      <div className="field">
        <label htmlFor="auth-email">邮箱</label>
        <EmailInput
          id="auth-email"
          value={email}
          onChange={(v) => {
            onEmail(v);
            state.followEmail(v);
          }}
          placeholder="name@example.com"
          autoComplete="email"
        />
        <EmailProblem value={email} />
      </div>
      <div className="field">
        <label htmlFor="auth-username">用户名</label>
        <input
          id="auth-username"
          type="text"
          value={username}
          placeholder="自动生成，可修改"
          autoComplete="username"
          onChange={(e) => state.editName(e.target.value)}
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
            onChange={(e) => state.setCode(e.target.value)}
          />
          <button type="button" className="code-btn" disabled={!canSendCode} onClick={sendCode}>
            {countdown > 0 ? `${countdown}s` : codeCall.busy ? '发送中…' : '发送验证码'}
          </button>
        </div>
        <div className="note">验证码会发送到上方填写的邮箱</div>
      </div>
      <div className="field">
        <label htmlFor="auth-password">密码</label>
        <PasswordInput
          id="auth-password"
          value={password}
          onChange={onPassword}
          placeholder="至少 8 位，含大写 + 小写 + 数字"
        />
        {passwordBad && <div className="err-msg">密码需至少 8 位，且包含大写字母、小写字母和数字</div>}
      </div>
      {submit.error && <div className="banner red">{submit.error}</div>}
      <button type="button" className="btn btn-primary btn-block" disabled={!canSubmit} onClick={registerAndSignIn}>
        {submit.busy ? '请稍候…' : '注册并登录'}
      </button>
      <div className="note switch-note">
        已有账号？
        <button type="button" className="switch-link" onClick={onLogin}>
          去登录
        </button>
      </div>
    </div>
  );
}
