import { commands } from '../../commands.js';
import { emailPattern } from '../../core/rules.js';
import EmailInput from '../../components/EmailInput.jsx';
import PasswordInput from '../../components/PasswordInput.jsx';
import EmailProblem from './EmailProblem.jsx';

export default function SignInForm({ email, onEmail, password, onPassword, submit, onAuthed, onForgot, onRegister }) {
  const canSubmit = emailPattern(email) && password !== '' && !submit.busy;

  const signIn = () => {
    if (!canSubmit) return;
    submit.run(async () => {
      const name = await commands.resolveUsername(email.trim());
      const sub = await commands.login(name, password);
      onAuthed(sub);
    });
  };

  return (
    <div className="auth-login">
      <div className="field">
        <label htmlFor="auth-email">邮箱</label>
        <EmailInput
          id="auth-email"
          value={email}
          onChange={onEmail}
          placeholder="注册时填写的邮箱"
          autoComplete="email"
        />
        <EmailProblem value={email} />
      </div>
      <div className="field">
        <label htmlFor="auth-password">密码</label>
        <PasswordInput id="auth-password" value={password} onChange={onPassword} placeholder="请输入密码" />
        <div className="forgot-line">
          <button type="button" className="switch-link" onClick={onForgot}>
            忘记密码？
          </button>
        </div>
      </div>
      {submit.error && <div className="banner red">{submit.error}</div>}
      <button type="button" className="btn btn-primary btn-block" disabled={!canSubmit} onClick={signIn}>
        {submit.busy ? '请稍候…' : '登录'}
      </button>
      <div className="note switch-note">
        还没有账号？
        <button type="button" className="switch-link" onClick={onRegister}>
          立即注册
        </button>
      </div>
    </div>
  );
}
